/** The edits of a flow graph and the checks before it is saved, free of any page state. */
import type { Flow, FlowEdge, FlowNode, FlowStatus } from './api'
import { nodeKind } from './nodeKinds'

/** Creation time and randomness, passed in so that ids and positions can be checked. */
export interface Chance {
  now: () => number
  /** Uniform in [0, 1). */
  random: () => number
}

export const browserChance: Chance = { now: () => Date.now(), random: () => Math.random() }

/** "n" (node) or "e" (connection), the creation time in milliseconds and a whole number 0–99. */
export const newId = (prefix: 'n' | 'e', chance: Chance) =>
  `${prefix}${chance.now()}${Math.floor(chance.random() * 100)}`

/** A new node of the kind, named by its label, somewhere in the canvas's upper left. */
export function newNode(type: string, chance: Chance): FlowNode {
  const id = newId('n', chance)
  return {
    id,
    type,
    name: nodeKind(type).label,
    x: 120 + 200 * chance.random(),
    y: 60 + 240 * chance.random(),
    config: {},
  }
}

export const TOO_FEW_NODES = '至少需要两个节点'

/** A new connection from the first node to the second, or the refusal when there are not two. */
export function newEdge(nodes: readonly FlowNode[], chance: Chance): FlowEdge | string {
  if (nodes.length < 2) return TOO_FEW_NODES
  return { id: newId('e', chance), source: nodes[0]!.id, target: nodes[1]!.id, label: '' }
}

export const START_KEPT = '「开始」节点不可删除'

/** The graph without the node and its connections in and out, or the refusal for a start node. */
export function withoutNode(
  nodes: readonly FlowNode[],
  edges: readonly FlowEdge[],
  id: string,
): { nodes: FlowNode[]; edges: FlowEdge[] } | string {
  if (nodes.find((node) => node.id === id)?.type === 'start') return START_KEPT
  return {
    nodes: nodes.filter((node) => node.id !== id),
    edges: edges.filter((edge) => edge.source !== id && edge.target !== id),
  }
}

/** Keywords as typed: split at "," or "，", each trimmed, empty ones dropped. */
export const parseKeywords = (text: string) =>
  text
    .split(/[,，]/)
    .map((part) => part.trim())
    .filter(Boolean)

export const joinKeywords = (keywords: readonly string[] | undefined) => (keywords ?? []).join(',')

/** Why the flow cannot be saved as it stands, or undefined when it can. */
export function saveRefusal(name: string, nodes: readonly FlowNode[]): string | undefined {
  if (!name.trim()) return '请填写流程名称'
  if (!nodes.some((node) => node.type === 'start')) return '流程缺少「开始」节点'
  return undefined
}

export interface EditedGraph {
  name: string
  status: FlowStatus
  nodes: FlowNode[]
  edges: FlowEdge[]
}

export const EMPTY_GRAPH: Readonly<EditedGraph> = {
  name: '',
  status: 'draft',
  nodes: [],
  edges: [],
}

/**
 * What the editor shows for the chosen flow: an empty graph for none, copies of the flow's nodes
 * (a missing `config` becoming `{}`) and connections, or undefined when the id is not in the list.
 */
export function graphOf(flows: readonly Flow[], id: number | null): EditedGraph | undefined {
  if (id === null) return { ...EMPTY_GRAPH, nodes: [], edges: [] }
  const flow = flows.find((candidate) => candidate.id === id)
  if (!flow) return undefined
  return {
    name: flow.name,
    status: flow.status,
    nodes: structuredClone(flow.nodes ?? []).map((node) => ({
      ...node,
      config: node.config ?? {},
    })),
    edges: structuredClone(flow.edges ?? []),
  }
}

/** The flow selector's text for a flow. */
export const flowOptionText = (flow: Flow) =>
  flow.status === 'published' ? `${flow.name} ✓已发布` : flow.name
