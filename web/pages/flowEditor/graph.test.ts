import { describe, expect, it } from 'vitest'
import type { Flow, FlowEdge, FlowNode } from './api'
import {
  flowOptionText,
  graphOf,
  joinKeywords,
  newEdge,
  newId,
  newNode,
  parseKeywords,
  saveRefusal,
  withoutNode,
  type Chance,
} from './graph'

/** A clock at `now` and random numbers taken in turn. */
const chance = (now: number, ...randoms: number[]): Chance => ({
  now: () => now,
  random: () => randoms.shift()!,
})

const node = (id: string, type = 'message'): FlowNode => ({
  id,
  type,
  name: id,
  x: 0,
  y: 0,
  config: {},
})
const edge = (id: string, source: string, target: string, label = ''): FlowEdge => ({
  id,
  source,
  target,
  label,
})

describe('ids and new records', () => {
  it.each([
    [0, 'n17650000000000'],
    [0.5, 'n176500000000050'],
    [0.999, 'n176500000000099'],
  ])('a random %d gives %s', (random, id) => {
    expect(newId('n', chance(1765000000000, random))).toBe(id)
  })

  it('places a new node by two independent random numbers, named by its kind', () => {
    expect(newNode('condition', chance(7, 0.1, 0.25, 0.75))).toEqual({
      id: 'n710',
      type: 'condition',
      name: '条件判断',
      x: 170,
      y: 240,
      config: {},
    })
    expect(newNode('webhook', chance(7, 0, 0, 0)).name).toBe('webhook')
  })

  it('connects the first node to the second, and needs two', () => {
    expect(newEdge([node('a'), node('b'), node('c')], chance(9, 0.42))).toEqual(
      edge('e942', 'a', 'b'),
    )
    expect(newEdge([node('a')], chance(9, 0))).toBe('至少需要两个节点')
    expect(newEdge([], chance(9, 0))).toBe('至少需要两个节点')
  })
})

describe('withoutNode', () => {
  const nodes = [node('s1', 'start'), node('m'), node('x', 'webhook'), node('s2', 'start')]
  const edges = [
    edge('e1', 's1', 'm'),
    edge('e2', 'm', 'x'),
    edge('e3', 's1', 'x'),
    edge('e4', 'x', 'x'),
  ]

  it.each([
    ['m', ['s1', 'x', 's2'], ['e3', 'e4']],
    ['x', ['s1', 'm', 's2'], ['e1']],
    ['missing', ['s1', 'm', 'x', 's2'], ['e1', 'e2', 'e3', 'e4']],
  ])('deleting %s keeps nodes %j and connections %j', (id, keptNodes, keptEdges) => {
    const rest = withoutNode(nodes, edges, id)
    if (typeof rest === 'string') throw new Error(rest)
    expect(rest.nodes.map((n) => n.id)).toEqual(keptNodes)
    expect(rest.edges.map((e) => e.id)).toEqual(keptEdges)
  })

  it.each(['s1', 's2'])('refuses to delete the start node %s', (id) => {
    expect(withoutNode(nodes, edges, id)).toBe('「开始」节点不可删除')
  })
})

describe('keywords', () => {
  it.each([
    ['退货', ['退货']],
    [' 退货, 换货，，  退款 ', ['退货', '换货', '退款']],
    ['退货，', ['退货']],
    [' ,， ', []],
    ['', []],
  ])('%j parses to %j', (text, keywords) => {
    expect(parseKeywords(text)).toEqual(keywords)
  })

  it('joins with a plain comma, an absent list as empty', () => {
    expect(joinKeywords(['退货', '换货'])).toBe('退货,换货')
    expect(joinKeywords(undefined)).toBe('')
  })
})

describe('saveRefusal', () => {
  it.each([
    ['', [node('s', 'start')], '请填写流程名称'],
    ['  ', [node('s', 'start')], '请填写流程名称'],
    ['订单', [node('m')], '流程缺少「开始」节点'],
    ['订单', [], '流程缺少「开始」节点'],
    [' 订单 ', [node('m'), node('s', 'start')], undefined],
  ])('name %j with %# nodes: %s', (name, nodes, refusal) => {
    expect(saveRefusal(name, nodes)).toBe(refusal)
  })
})

describe('graphOf', () => {
  const stored: Flow = {
    id: 4,
    name: '退货',
    description: '',
    status: 'published',
    nodes: [
      { id: 'n1', type: 'start', name: '开始', x: 1, y: 2 },
      { id: 'n2', type: 'condition', name: '判断', x: 3, y: 4, config: { keywords: ['退货'] } },
    ],
    edges: [edge('e1', 'n1', 'n2')],
  }

  it('copies the chosen flow, giving a node without settings empty ones', () => {
    const graph = graphOf([stored], 4)!
    expect(graph.name).toBe('退货')
    expect(graph.status).toBe('published')
    expect(graph.nodes.map((n) => n.config)).toEqual([{}, { keywords: ['退货'] }])
    graph.nodes[1]!.config.keywords!.push('换货')
    graph.edges[0]!.label = '改'
    expect(stored.nodes[1]!.config!.keywords).toEqual(['退货'])
    expect(stored.edges[0]!.label).toBe('')
  })

  it('gives an empty draft for a new flow and nothing for an id not in the list', () => {
    expect(graphOf([stored], null)).toEqual({ name: '', status: 'draft', nodes: [], edges: [] })
    expect(graphOf([stored], 5)).toBeUndefined()
  })

  it('marks published flows in the selector', () => {
    expect(flowOptionText(stored)).toBe('退货 ✓已发布')
    expect(flowOptionText({ ...stored, status: 'draft' })).toBe('退货')
  })
})
