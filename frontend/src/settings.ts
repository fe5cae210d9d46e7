// The upload settings record of the active shop, as the two settings tabs edit it.
import { App, ok, type Result } from './api'

export interface UploadSettings {
  publish_speed: number
  del_image_speed: number
  del_local_image: number
  public_description: number
  description_sort: number
  use_huohao: number
  use_huohao_sku: number
  use_huohao_sku_mb: number
  use_variant_mb: number
  use_variant_size_replace: number
  use_size_preview: number
  use_qiniu_cos: number
  save_to_draft: number
  qiniu_appkey: string
  qiniu_appsecret: string
  qiniu_imageurl: string
  public_description_yun: number
  save_to_draft_yun: number
  use_huohao_skc_mb: number
  english_title: number
  first_sucai_image: number
  use_single_skc: number
  first_skc_image: number
  gallery_type: string
  use_replace_title: number
  use_rand_lunbo: number
}

export function initialSettings(): UploadSettings {
  return {
    publish_speed: 10,
    del_image_speed: 60,
    del_local_image: 0,
    public_description: 0,
    description_sort: 0,
    use_huohao: 0,
    use_huohao_sku: 0,
    use_huohao_sku_mb: 0,
    use_variant_mb: 0,
    use_variant_size_replace: 0,
    use_size_preview: 0,
    use_qiniu_cos: 0,
    save_to_draft: 0,
    qiniu_appkey: '',
    qiniu_appsecret: '',
    qiniu_imageurl: '',
    public_description_yun: 0,
    save_to_draft_yun: 0,
    use_huohao_skc_mb: 0,
    english_title: 0,
    first_sucai_image: 0,
    use_single_skc: 0,
    first_skc_image: 0,
    gallery_type: '1',
    use_replace_title: 0,
    use_rand_lunbo: 0,
  }
}

// Merges the stored record over the form's own values, keeping each field's kind.
export async function loadSettings(form: UploadSettings): Promise<Result> {
  const r = await App.LoadLocalUploadSettings({})
  if (!ok(r)) return r
  let saved: Record<string, unknown> = {}
  try {
    saved = typeof r.savedSettings === 'string' ? JSON.parse(r.savedSettings) : ((r.savedSettings as object) ?? {})
  } catch {
    return r
  }
  const target = form as unknown as Record<string, unknown>
  for (const [key, value] of Object.entries(saved)) {
    if (!(key in target) || value === null || value === undefined) continue
    target[key] = typeof target[key] === 'number' ? Number(value) || 0 : String(value)
  }
  return r
}
