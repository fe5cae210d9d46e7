import { earlyAnswers } from './earlyCalls'
import { createApp } from 'vue'
import './styles.css'
import AppFrame from './App.vue'

// A slow program holds the frame back a quarter of a second at most.
earlyAnswers(250).then(() => createApp(AppFrame).mount('#app'))
