import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/core/api'
import FlowEditor from './FlowEditor.vue'
import * as api from './flowEditor/api'
import type { Flow, FlowNode } from './flowEditor/api'
import DebugDialog from './flowEditor/DebugDialog.vue'
import RunsDialog from './flowEditor/RunsDialog.vue'
import SchedulesDialog from './flowEditor/SchedulesDialog.vue'

vi.mock('./flowEditor/api', async (original) => ({
  ...(await original<typeof api>()),
  fetchFlows: vi.fn(),
  createFlow: vi.fn(),
  updateFlow: vi.fn(),
  publishFlow: vi.fn(),
}))
const mocked = vi.mocked(api)

const node = (id: string, type: string, fields: Partial<FlowNode> = {}): FlowNode => ({
  id,
  type,
  name: id,
  x: 10,
  y: 10,
  config: {},
  ...fields,
})

/** A published flow with a start, a condition, a node of a kind the editor does not know, and a connection from a node that is gone. */
const orders = (): Flow => ({
  id: 7,
  name: '订单查询',
  description: '',
  status: 'published',
  nodes: [
    node('s', 'start', { name: '入口', x: 0, y: 0 }),
    node('c', 'condition', { name: '退货判断', x: 300, y: 0, config: { keywords: ['退货'] } }),
    { id: 'w', type: 'webhook', name: '旧节点', x: 0, y: 200 },
  ],
  edges: [
    { id: 'e1', source: 's', target: 'c', label: '' },
    { id: 'e2', source: 'c', target: 'w', label: '我要退货退款并且换个新的' },
    { id: 'e3', source: 'gone', target: 'c', label: '' },
  ],
})
const second = (): Flow => ({
  id: 8,
  name: '售后',
  description: '',
  status: 'draft',
  nodes: [],
  edges: [],
})

let alerts: string[]

beforeEach(() => {
  for (const fn of Object.values(mocked))
    if (typeof fn === 'function' && 'mockReset' in fn) fn.mockReset()
  alerts = []
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)))
})
afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

async function open(...lists: Flow[][]) {
  for (const list of lists) mocked.fetchFlows.mockResolvedValueOnce(list)
  const wrapper = mount(FlowEditor, {
    attachTo: document.body,
    global: { stubs: { DebugDialog: true, RunsDialog: true, SchedulesDialog: true } },
  })
  await flushPromises()
  return page(wrapper)
}

function page(wrapper: VueWrapper) {
  const button = (text: string) => wrapper.findAll('button').find((b) => b.text() === text)!
  const canvasNode = (id: string) => wrapper.find(`.fc-node[data-node="${id}"]`)
  const field = (label: string) =>
    wrapper.findAll('.npr .form-field').find((f) => f.text().startsWith(label))!
  const status = () => wrapper.find('.fe-status').text()
  const click = async (text: string) => {
    await button(text).trigger('click')
    await flushPromises()
  }
  const lastSaved = (fn: typeof mocked.createFlow | typeof mocked.updateFlow) =>
    fn.mock.lastCall!.at(-1) as api.FlowFields
  return { wrapper, button, canvasNode, field, status, click, lastSaved }
}

describe('FlowEditor', () => {
  it('opens on the first flow and shows its graph, lines and connection rows', async () => {
    const { wrapper, canvasNode, status } = await open([orders(), second()])
    const options = wrapper.findAll('.fe-flow option').map((o) => o.text())
    expect(options).toEqual(['（新建流程）', '订单查询 ✓已发布', '售后'])
    expect((wrapper.find('.fe-flow').element as HTMLSelectElement).value).toBe('7')
    expect((wrapper.find('.fe-name').element as HTMLInputElement).value).toBe('订单查询')
    expect(status()).toBe('已发布')

    expect(canvasNode('w').text()).toBe('❓旧节点webhook')
    expect(canvasNode('s').attributes('style')).toContain('border-color: rgb(16, 185, 129)')
    // The connection from a missing node is listed with "?" and not drawn.
    const sources = wrapper.findAll<HTMLSelectElement>('.cl-source')
    expect(sources.map((s) => s.element.selectedOptions[0]!.text)).toEqual([
      '入口',
      '退货判断',
      '?',
    ])
    expect(wrapper.findAll('svg [data-edge]').map((g) => g.attributes('data-edge'))).toEqual([
      'e1',
      'e2',
    ])
    const pill = wrapper.find('[data-edge="e2"] .fc-label')
    expect(pill.text()).toBe('我要退货退款并且换…')
    expect(pill.find('rect').attributes('width')).toBe('134')
    expect(wrapper.find('[data-edge="e1"] .fc-label').exists()).toBe(false)
    expect(wrapper.find('.cl-empty').exists()).toBe(false)
    expect(wrapper.find('.fe-panel-head .fe-count').text()).toBe('9')
  })

  it('selects a node, edits it as a draft, and clears the selection on the bare canvas', async () => {
    const { wrapper, canvasNode, field, status } = await open([orders()])
    expect(wrapper.find('.npr').text()).toContain('未选中节点')
    await canvasNode('c').trigger('mousedown', { button: 0 })
    window.dispatchEvent(new MouseEvent('mouseup'))
    expect(canvasNode('c').classes()).toContain('fc-selected')
    expect(canvasNode('c').find('.fc-dot').exists()).toBe(true)
    expect(wrapper.find('.npr-head').text()).toBe('🔀条件判断节点属性')
    expect(status()).toBe('已发布')

    await field('节点名称').find('input').setValue('是否退货')
    expect(canvasNode('c').text()).toContain('是否退货')
    expect(status()).toBe('草稿')

    await wrapper.find('.fc').trigger('click')
    expect(wrapper.find('.npr').text()).toContain('点击画布中的节点查看并编辑属性')
    await canvasNode('s').trigger('keydown', { key: 'Enter' })
    expect(canvasNode('s').attributes('aria-pressed')).toBe('true')
    await wrapper.find('.fc').trigger('click')
    expect(wrapper.findAll('.npr-help li')).toHaveLength(7)
  })

  it('drags a node with the window following the mouse, never below 0', async () => {
    const { canvasNode, status } = await open([orders()])
    await canvasNode('c').trigger('mousedown', { button: 0, clientX: 500, clientY: 500 })
    const move = (x: number, y: number) =>
      window.dispatchEvent(new MouseEvent('mousemove', { clientX: x, clientY: y }))
    move(480.5, 520)
    move(470.5, 400)
    await flushPromises()
    expect(canvasNode('c').attributes('style')).toContain('left: 270.5px; top: 0px')
    move(480.5, 410)
    await flushPromises()
    expect(canvasNode('c').attributes('style')).toContain('left: 280.5px; top: 10px')
    expect(status()).toBe('草稿')
    window.dispatchEvent(new MouseEvent('mouseup'))
    move(0, 0)
    await flushPromises()
    expect(canvasNode('c').attributes('style')).toContain('left: 280.5px; top: 10px')
  })

  it('edits keywords, rules and connections, and saves them all as a draft with PUT', async () => {
    mocked.updateFlow.mockResolvedValue(7)
    const stored = { ...orders(), status: 'draft' as const, name: '订单查询（新）' }
    const { wrapper, canvasNode, field, click, lastSaved, status } = await open(
      [orders()],
      [stored],
    )
    await canvasNode('c').trigger('mousedown', { button: 0 })
    window.dispatchEvent(new MouseEvent('mouseup'))

    const keywords = field('关键词').find('textarea')
    keywords.element.value = ' 退货，换货, '
    await keywords.trigger('input')
    expect(keywords.element.value).toBe(' 退货，换货, ')
    await keywords.trigger('change')
    expect(keywords.element.value).toBe('退货,换货')

    await click('+ 添加规则')
    await click('+ 添加规则')
    const rules = () => wrapper.findAll('.re-row')
    await rules()[0]!.find('select').setValue('regex')
    await rules()[0]!.find('input').setValue('^退.*$')
    await rules()[1]!.find('input').setValue('丢弃')
    await rules()[1]!.find('button').trigger('click')

    const row = (id: string) => wrapper.find(`.cl-row[data-edge="${id}"]`)
    await row('e1').find('.cl-target').setValue('w')
    await row('e1').find('input').setValue('退货')
    await row('e2').find('.cl-source').setValue('s')
    await row('e3').find('button[title="删除连线"]').trigger('click')
    await wrapper.find('.fe-name').setValue('  订单查询（新） ')

    await click('保存草稿')
    expect(mocked.publishFlow).not.toHaveBeenCalled()
    expect(mocked.updateFlow).toHaveBeenCalledWith(7, expect.anything())
    const body = lastSaved(mocked.updateFlow)
    expect(body.name).toBe('订单查询（新）')
    expect(body.description).toBe('')
    expect(body.nodes.find((n) => n.id === 'c')!.config).toEqual({
      keywords: ['退货', '换货'],
      rules: [{ type: 'regex', value: '^退.*$' }],
    })
    // The unknown kind's node goes back as it came, without settings added.
    expect(body.nodes.find((n) => n.id === 'w')).toMatchObject({ type: 'webhook', name: '旧节点' })
    expect(body.edges).toEqual([
      { id: 'e1', source: 's', target: 'w', label: '退货' },
      { ...orders().edges[1], source: 's' },
    ])
    expect(alerts).toEqual(['草稿已保存'])
    expect(mocked.fetchFlows).toHaveBeenCalledTimes(2)
    expect((wrapper.find('.fe-name').element as HTMLInputElement).value).toBe('订单查询（新）')
    expect(status()).toBe('草稿')
  })

  it('builds a new flow, posts it, publishes with the new id and shows it selected', async () => {
    vi.spyOn(Math, 'random').mockReturnValue(0.5)
    mocked.createFlow.mockResolvedValue(12)
    const published: Flow = { ...second(), id: 12, name: '新流程', status: 'published' }
    const { wrapper, click, lastSaved, status } = await open([second()], [second(), published])
    await wrapper.find('.fe-flow').setValue('')
    expect(wrapper.find('.fc-empty').text()).toBe(
      '从左侧节点面板点击类型添加到画布，可拖拽调整位置',
    )
    expect(wrapper.find('.cl-empty').text()).toBe('暂无连线')
    expect(wrapper.findAll('.fe-toolbar button[disabled]').map((b) => b.text())).toEqual([
      '运行记录',
      '定时触发',
    ])

    await wrapper.find('.np-item[data-kind="start"]').trigger('click')
    await wrapper.find('.np-item[data-kind="message"]').trigger('click')
    await click('添加连线')
    await wrapper.find('.fe-name').setValue('新流程')
    await click('发布')

    const body = lastSaved(mocked.createFlow)
    const id = expect.stringMatching(/^n\d{13}50$/)
    expect(body.nodes).toEqual([
      { id, type: 'start', name: '开始', x: 220, y: 180, config: {} },
      { id, type: 'message', name: '固定回复', x: 220, y: 180, config: {} },
    ])
    const [start, message] = body.nodes
    expect(start!.id).not.toBe(message!.id)
    expect(body.edges).toEqual([
      {
        id: expect.stringMatching(/^e\d{13}50$/),
        source: start!.id,
        target: message!.id,
        label: '',
      },
    ])
    expect(mocked.publishFlow).toHaveBeenCalledWith(12)
    expect(alerts).toEqual(['流程已发布，聊天对话立即生效'])
    expect((wrapper.find('.fe-flow').element as HTMLSelectElement).value).toBe('12')
    expect(status()).toBe('已发布')
    expect(wrapper.findAll('.fe-toolbar button[disabled]')).toHaveLength(0)
  })

  it('keeps the unsaved graph and the list when saving or publishing fails', async () => {
    const { wrapper, click, status } = await open([orders()])
    mocked.updateFlow.mockResolvedValue(7)
    mocked.publishFlow.mockRejectedValue(new ApiError('流程缺少开始节点'))
    await wrapper.find('.np-item[data-kind="llm"]').trigger('click')
    await click('发布')
    mocked.updateFlow.mockRejectedValue(new ApiError('down'))
    await click('保存草稿')
    expect(mocked.publishFlow).toHaveBeenCalledTimes(1)
    expect(alerts).toEqual([])
    expect(mocked.fetchFlows).toHaveBeenCalledTimes(1)
    expect(wrapper.findAll('.fc-node')).toHaveLength(4)
    expect(status()).toBe('草稿')
  })

  it.each([
    ['a blank name', '  ', [], '请填写流程名称'],
    ['no start node', '退货', ['message'], '流程缺少「开始」节点'],
  ])('refuses to save with %s', async (_, name, kinds, refusal) => {
    const { wrapper, click } = await open([])
    for (const kind of kinds) await wrapper.find(`.np-item[data-kind="${kind}"]`).trigger('click')
    await wrapper.find('.fe-name').setValue(name)
    await click('保存草稿')
    await click('发布')
    expect(alerts).toEqual([refusal, refusal])
    expect(mocked.createFlow).not.toHaveBeenCalled()
  })

  it('refuses a connection without two nodes and the deletion of a start node', async () => {
    const { wrapper, canvasNode, click } = await open([orders()])
    await click('添加连线')
    expect(wrapper.findAll('.cl-row')).toHaveLength(4)
    expect(wrapper.find('.cl-row:last-child .cl-target').element).toHaveProperty('value', 'c')

    await canvasNode('s').trigger('mousedown', { button: 0 })
    window.dispatchEvent(new MouseEvent('mouseup'))
    await click('删除节点')
    expect(alerts).toEqual(['「开始」节点不可删除'])
    expect(canvasNode('s').exists()).toBe(true)

    // Deleting the unknown node takes its connections along and clears the selection.
    await canvasNode('w').trigger('mousedown', { button: 0 })
    window.dispatchEvent(new MouseEvent('mouseup'))
    await click('删除节点')
    expect(canvasNode('w').exists()).toBe(false)
    expect(wrapper.findAll('.cl-row').map((r) => r.attributes('data-edge'))).not.toContain('e2')
    expect(wrapper.find('.npr').text()).toContain('未选中节点')

    const empty = await open([])
    await empty.wrapper.find('.np-item[data-kind="start"]').trigger('click')
    await empty.click('添加连线')
    expect(alerts.at(-1)).toBe('至少需要两个节点')
    expect(empty.wrapper.findAll('.cl-row')).toHaveLength(0)
  })

  it('opens each tool for the selected flow and closes it again', async () => {
    const { wrapper, click } = await open([orders()])
    for (const [label, dialog] of [
      ['调试', DebugDialog],
      ['运行记录', RunsDialog],
      ['定时触发', SchedulesDialog],
    ] as const) {
      await click(label)
      expect(wrapper.findComponent(dialog).props('flowId')).toBe(7)
      wrapper.findComponent(dialog).vm.$emit('close')
      await flushPromises()
      expect(wrapper.findComponent(dialog).exists()).toBe(false)
    }
  })

  it('shows the fields of each kind with their texts', async () => {
    const { wrapper, canvasNode } = await open([
      {
        ...second(),
        nodes: [
          node('api', 'api', { config: { timeout: 5 } }),
          node('ap', 'approval'),
          node('in', 'intent'),
        ],
      },
    ])
    const select = async (id: string) => {
      await canvasNode(id).trigger('mousedown', { button: 0 })
      window.dispatchEvent(new MouseEvent('mouseup'))
    }
    const labels = () =>
      wrapper.findAll('.npr .form-field').map((f) => f.element.firstChild!.textContent!.trim())

    await select('api')
    expect(labels()).toEqual([
      '节点名称',
      '接口地址（支持 {customer} {node_n.output} 模板）',
      '请求方式',
      '请求头（JSON，可模板）',
      '请求体（JSON，可模板）',
      '超时（秒）/ 失败重试',
      '成功文案（可选，留空用接口原文）',
      '失败兜底回复',
    ])
    const [timeout, retries] = wrapper.findAll('.npr-pair input')
    expect((timeout!.element as HTMLInputElement).value).toBe('5')
    await retries!.setValue('2')
    await timeout!.setValue('')
    await wrapper.find('.npr select').setValue('POST')
    const config = () =>
      (wrapper.findComponent({ name: 'NodeProperties' }).props('node') as FlowNode).config
    expect(config()).toEqual({ retries: 2, method: 'POST' })

    await select('ap')
    expect(labels()).toEqual(['节点名称', '审批提示（发给客户）', '拒绝后回复（可选）'])
    expect(wrapper.find('.npr-tip').text()).toBe(
      '审批由坐席在后台处理（同意/拒绝）。连线条件填「同意」/「拒绝」分别路由，留空默认续跑。',
    )
    await select('in')
    expect(labels()).toEqual(['节点名称'])
    expect(wrapper.find('.npr-tip').text()).toBe(
      '意图判断：识别客户意图后按「连线条件=意图名」路由，未命中走默认连线。',
    )
  })
})
