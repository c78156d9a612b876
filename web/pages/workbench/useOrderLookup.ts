/**
 * The order lookup: the visitor's orders, logistics and refunds on the connected commerce
 * platforms. One lookup serves the page; the context column and the conversation header both open
 * it, and it keeps its state between openings except what opening resets.
 */
import { computed, inject, provide, ref, shallowRef, type InjectionKey } from 'vue'
import { errorText } from '@/core/api'
import {
  fetchLogistics,
  fetchOrder,
  fetchPlatformStatus,
  queryOrders,
  queryRefunds,
  type Logistics,
  type OrderRecord,
  type RefundRecord,
} from './contextApi'

/** The platform offered when the backend names none. */
export const DEMO_PLATFORM = 'mock'

export interface OrderLookupOptions {
  /** The open session's visitor phone, empty when none. */
  customerPhone: () => string
}

export function useOrderLookup(options: OrderLookupOptions) {
  const open = ref(false)
  const platforms = shallowRef<string[]>([DEMO_PLATFORM])
  const platform = ref(DEMO_PLATFORM)
  const orderNo = ref('')
  const phone = ref('')
  const results = shallowRef<OrderRecord[]>([])
  const loading = ref(false)
  const searched = ref(false)
  const selected = shallowRef<OrderRecord | null>(null)
  const logistics = shallowRef<Logistics | null>(null)
  const refunds = shallowRef<RefundRecord[]>([])

  const canQuery = computed(
    () => !loading.value && (orderNo.value.trim() !== '' || phone.value.trim() !== ''),
  )

  function clearFound(): void {
    results.value = []
    selected.value = null
    logistics.value = null
    refunds.value = []
  }

  /** Opens the dialog with the platforms now configured. A failure opens it as it was left. */
  async function show(): Promise<void> {
    let list: string[]
    try {
      const answer = await fetchPlatformStatus()
      list = answer?.platforms?.length ? answer.platforms : [DEMO_PLATFORM]
    } catch {
      open.value = true
      return
    }
    platforms.value = list
    if (!list.includes(platform.value)) platform.value = list[0]!
    clearFound()
    searched.value = false
    phone.value = options.customerPhone()
    open.value = true
  }

  function hide(): void {
    open.value = false
  }

  async function query(): Promise<void> {
    if (!canQuery.value) return
    loading.value = true
    searched.value = true
    clearFound()
    try {
      const answer = await queryOrders(platform.value, {
        order_no: orderNo.value.trim(),
        phone: phone.value.trim(),
      })
      results.value = answer?.items ?? []
    } catch (error) {
      window.alert(errorText(error))
    } finally {
      loading.value = false
    }
  }

  /** Selects an order as listed; its own logistics show when it carries any traces. */
  function select(order: OrderRecord): void {
    selected.value = order
    logistics.value = order.logistics?.traces?.length ? order.logistics : null
    refunds.value = []
  }

  function deselect(): void {
    selected.value = null
  }

  /** Runs one of an entry's requests; a failure is alerted and changes nothing. */
  async function entryRequest(request: () => Promise<void>): Promise<void> {
    loading.value = true
    try {
      await request()
    } catch (error) {
      window.alert(errorText(error))
    } finally {
      loading.value = false
    }
  }

  const detail = (order: OrderRecord) =>
    entryRequest(async () => {
      selected.value = await fetchOrder(order.platform, order.order_no)
    })

  const loadLogistics = (order: OrderRecord) =>
    entryRequest(async () => {
      logistics.value = await fetchLogistics(order.platform, order.order_no)
    })

  const loadRefunds = (order: OrderRecord) =>
    entryRequest(async () => {
      refunds.value = (await queryRefunds(order.platform, order.order_no))?.items ?? []
    })

  return {
    open,
    platforms,
    platform,
    orderNo,
    phone,
    results,
    loading,
    searched,
    selected,
    logistics,
    refunds,
    canQuery,
    show,
    hide,
    query,
    select,
    deselect,
    detail,
    loadLogistics,
    loadRefunds,
  }
}

export type OrderLookup = ReturnType<typeof useOrderLookup>

const ORDER_LOOKUP: InjectionKey<OrderLookup> = Symbol('order lookup')

export function provideOrderLookup(lookup: OrderLookup): void {
  provide(ORDER_LOOKUP, lookup)
}

export function injectOrderLookup(): OrderLookup {
  const lookup = inject(ORDER_LOOKUP)
  if (!lookup) throw new Error('injectOrderLookup() needs an order lookup above it')
  return lookup
}
