import { onUnmounted, ref, watch, type Ref } from 'vue'

// True only once `busy` has stayed true for `after` ms: a list's loading mask shows for a slow
// answer but never flashes for a quick one, and a screen's first paint does not build it.
export function slowFlag(busy: Ref<boolean>, after = 300): Ref<boolean> {
  const slow = ref(false)
  let timer: ReturnType<typeof setTimeout> | undefined
  watch(
    busy,
    (now) => {
      clearTimeout(timer)
      slow.value = false
      if (now) timer = setTimeout(() => (slow.value = true), after)
    },
    { immediate: true },
  )
  onUnmounted(() => clearTimeout(timer))
  return slow
}
