// Shop types as the ERP names them, with their labels; 15 has no label.
export const SHOP_TYPES: { value: number; label: string }[] = [
  { value: 1, label: 'TM全托' },
  { value: 2, label: 'TM半托' },
  { value: 3, label: 'TM本土' },
  { value: 4, label: 'SMT全托' },
  { value: 5, label: '希音' },
  { value: 6, label: 'TK站点' },
  { value: 7, label: 'TK全托' },
  { value: 8, label: 'MKD全球' },
  { value: 12, label: 'XP全托' },
  { value: 13, label: 'OZ全托' },
  { value: 14, label: 'TK全球' },
  { value: 16, label: 'XP普通' },
]

export function shopTypeLabel(type: number | string): string {
  return SHOP_TYPES.find((t) => t.value === Number(type))?.label ?? ''
}
