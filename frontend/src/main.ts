import { createApp } from 'vue'
import './styles.css'
import AppFrame from './App.vue'

createApp(AppFrame).mount('#app')
