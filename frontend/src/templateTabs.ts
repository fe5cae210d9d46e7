// The template tabs of 本地上架, one entry each: what the list shows, which methods it calls and
// what the add, edit and import dialogs ask for. TemplateTab.vue renders any of them.

export interface Option {
  value: number | string
  label: string
}

export interface Column {
  prop: string
  label: string
  width?: number
  kind?: 'time' | 'image' | 'option'
  options?: Option[]
}

export interface Field {
  key: string
  label: string
  kind?: 'text' | 'textarea' | 'number' | 'radio'
  options?: Option[]
  initial?: number | string
  placeholder?: string
  // Shown on edit but not changed by the save method.
  locked?: boolean
  // Saving with it empty is refused on the page ("请填写" + label).
  required?: boolean
}

export interface TemplateTabSpec {
  name: string
  label: string
  // Template kind sent with add, save and import; absent when the form chooses it.
  mblx?: number
  importMblx?: number
  list: string
  add: string
  save: string
  remove: string
  switchMethod?: string
  importMethod?: string
  // The list also filters by the quote a row was imported from.
  byQuote?: boolean
  // Several rows can be selected and deleted at once.
  deleteList?: boolean
  statusOptions?: Option[]
  columns: Column[]
  fields: Field[]
}

// The `mblx` numbers of template rows, as the program names them.
export const TemplateKind = {
  Quote: 1,
  PictureOrder: 2,
  Sku: 3,
  Variant: 4,
  Skc: 5,
  FixedImage: 20,
  ColourBlock: 21,
} as const

const ENABLED_FILTER: Option[] = [
  { value: '0', label: '全部' },
  { value: '1', label: '未启用' },
  { value: '2', label: '已启用' },
]

const PICTURE_SETS: Option[] = [
  { value: 1, label: '轮播图' },
  { value: 2, label: 'SKU图' },
]

const VARIANT_METHODS: Option[] = [
  { value: 0, label: '导入' },
  { value: 1, label: '按类目替换' },
  { value: 2, label: '按SKU货号替换' },
]

const ID: Column = { prop: 'id', label: 'ID', width: 80 }
const CREATED: Column = { prop: 'create_time', label: '创建时间', width: 170, kind: 'time' }
const NAME: Field = { key: 'template_name', label: '备注' }

export const TEMPLATE_TABS: TemplateTabSpec[] = [
  {
    name: 'quote',
    label: '引用模板',
    mblx: TemplateKind.Quote,
    list: 'FetchList_quotemoban_localup',
    add: 'AddMoban_sku_localup',
    save: 'SaveLocalUpData',
    remove: 'DeleteMoban_localup',
    switchMethod: 'UpdateUsedStatus_sku_localup',
    statusOptions: [
      { value: '0', label: '全部' },
      { value: '1', label: '禁用' },
      { value: '2', label: '启用' },
    ],
    columns: [ID, { prop: 'template_name', label: '备注' }, { prop: 'template_content', label: '引用ID' }, CREATED],
    fields: [NAME, { key: 'template_content', label: '引用ID', locked: true, required: true }],
  },
  {
    name: 'order',
    label: '图片顺序模板',
    mblx: TemplateKind.PictureOrder,
    list: 'FetchList_lunbomoban_localup',
    add: 'AddMoban_sku_localup',
    save: 'SaveLocalUpData',
    remove: 'DeleteMoban_localup',
    switchMethod: 'UpdateUsedStatus_sku_localup',
    // Filters on the picture set (imagelx), not on the enabled state.
    statusOptions: [{ value: '0', label: '全部' }, ...PICTURE_SETS.map((o) => ({ ...o, value: String(o.value) }))],
    columns: [
      ID,
      { prop: 'template_name', label: '名称' },
      { prop: 'imagelx', label: '图片类型', width: 100, kind: 'option', options: PICTURE_SETS },
      { prop: 'template_content', label: '顺序' },
      { prop: 'num', label: '数量', width: 80 },
      CREATED,
    ],
    fields: [
      { key: 'imagelx', label: '图片类型', kind: 'radio', options: PICTURE_SETS, initial: 1, locked: true },
      { key: 'template_name', label: '名称' },
      { key: 'template_content', label: '顺序', placeholder: '以#号分割,标准格式为 1#2#3#4#5' },
    ],
  },
  {
    name: 'skc',
    label: 'SKC模板',
    mblx: TemplateKind.Skc,
    list: 'FetchList_skcmoban_localup',
    add: 'AddMoban_skc_localup',
    save: 'SaveLocalUpData',
    remove: 'DeleteMoban_localup',
    switchMethod: 'UpdateUsedStatus_skc_localup',
    importMethod: 'AddMoban_import_skc_localup',
    byQuote: true,
    statusOptions: ENABLED_FILTER,
    columns: [
      ID,
      { prop: 'template_name', label: '备注' },
      { prop: 'quote_id', label: '引用ID' },
      { prop: 'template_content', label: '规格内容' },
      { prop: 'replaced_content', label: 'SKC货号' },
      CREATED,
    ],
    fields: [NAME, { key: 'template_content', label: '规格内容' }, { key: 'replaced_content', label: 'SKC货号' }],
  },
  {
    name: 'sku',
    label: 'SKU模板',
    mblx: TemplateKind.Sku,
    list: 'FetchList_skumoban_localup',
    add: 'AddMoban_sku_localup',
    save: 'SaveLocalUpData',
    remove: 'DeleteMoban_localup',
    switchMethod: 'UpdateUsedStatus_sku_localup',
    importMethod: 'AddMoban_import_sku_localup',
    deleteList: true,
    statusOptions: ENABLED_FILTER,
    columns: [
      ID,
      { prop: 'template_name', label: '备注' },
      { prop: 'quote_id', label: '引用ID' },
      { prop: 'template_content', label: '变种内容' },
      { prop: 'replaced_content', label: 'SKU货号' },
      CREATED,
    ],
    fields: [NAME, { key: 'template_content', label: '变种内容' }, { key: 'replaced_content', label: 'SKU货号' }],
  },
  {
    name: 'variant',
    label: '变种属性模板',
    mblx: TemplateKind.Variant,
    list: 'FetchList_variantmoban_localup',
    add: 'AddMoban_sku_localup',
    save: 'SaveLocalUpData',
    remove: 'DeleteMoban_localup',
    switchMethod: 'UpdateUsedStatus_sku_localup',
    importMethod: 'AddMoban_import_variant_localup',
    statusOptions: ENABLED_FILTER,
    columns: [
      ID,
      { prop: 'template_name', label: '备注' },
      { prop: 'imagelx', label: '替换方式', width: 130, kind: 'option', options: VARIANT_METHODS },
      { prop: 'template_content', label: '变种属性' },
      { prop: 'replaced_content', label: '替换内容' },
      CREATED,
    ],
    fields: [
      { key: 'imagelx', label: '替换方式', kind: 'radio', options: VARIANT_METHODS.slice(1), initial: 1, locked: true },
      NAME,
      { key: 'template_content', label: '变种属性' },
      { key: 'replaced_content', label: '替换内容' },
    ],
  },
  {
    name: 'fiximage',
    label: '系统图列表',
    importMblx: TemplateKind.FixedImage,
    list: 'FetchList_fiximagemoban_localup',
    add: 'AddMoban_fiximage_localup',
    save: 'SaveLocalUpDataFiximage',
    remove: 'DeleteMoban_fiximage_localup',
    importMethod: 'AddMoban_import_fiximage_localup',
    columns: [
      ID,
      { prop: 'bz', label: '名称' },
      {
        prop: 'mblx',
        label: '类型',
        width: 100,
        kind: 'option',
        options: [
          { value: TemplateKind.FixedImage, label: '固定图' },
          { value: TemplateKind.ColourBlock, label: '色块图' },
        ],
      },
      { prop: 'image_url', label: '图片', width: 100, kind: 'image' },
      { prop: 'length', label: '高', width: 80 },
      { prop: 'width', label: '宽', width: 80 },
      { prop: 'localpath', label: '本地路径' },
      { prop: 'update_time', label: '更新时间', width: 170, kind: 'time' },
    ],
    fields: [
      {
        key: 'mblx',
        label: '类型',
        kind: 'radio',
        options: [
          { value: TemplateKind.FixedImage, label: '固定图' },
          { value: TemplateKind.ColourBlock, label: '色块图' },
        ],
        initial: TemplateKind.FixedImage,
      },
      { key: 'bz', label: '名称' },
      { key: 'localpath', label: '本地路径' },
      { key: 'length', label: '高度', kind: 'number', initial: 0 },
      { key: 'width', label: '宽度', kind: 'number', initial: 0 },
      { key: 'image_url', label: '图片链接', placeholder: 'http://' },
    ],
  },
]
