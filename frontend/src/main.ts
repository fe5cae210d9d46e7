import { earlyAnswers } from './earlyCalls' // first: its calls leave before the rest of the code is evaluated
import { createApp } from 'vue'
import './styles.css'
import AppFrame from './App.vue'

// A slow program holds the frame back a quarter of a second at most.
earlyAnswers(250).then(() => createApp(AppFrame).mount('#app'))
