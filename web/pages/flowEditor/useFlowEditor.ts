/**
 * The flow editor's state: the tenant's flows, the one chosen, and the graph being edited with its
 * selection. Every edit of the graph shows the flow as a draft; only saving changes what is stored.
 */
import { computed, ref, shallowRef } from 'vue'
import {
  createFlow,
  fetchFlows,
  publishFlow,
  updateFlow,
  type Flow,
  type FlowEdge,
  type FlowNode,
  type FlowStatus,
  type NodeConfig,
} from './api'
import { dragged } from './geometry'
import { browserChance, graphOf, newEdge, newNode, saveRefusal, withoutNode } from './graph'

export function useFlowEditor() {
  const flows = shallowRef<Flow[]>([])
  /** null: a new flow, not saved yet. */
  const flowId = ref<number | null>(null)
  const name = ref('')
  const status = ref<FlowStatus>('draft')
  const nodes = ref<FlowNode[]>([])
  const edges = ref<FlowEdge[]>([])
  const selectedNodeId = ref<string | null>(null)

  const selectedNode = computed(() => nodes.value.find((node) => node.id === selectedNodeId.value))
  const nodeById = (id: string) => nodes.value.find((node) => node.id === id)
  const touch = () => {
    status.value = 'draft'
  }

  /** A failed load keeps the list as it was and says nothing. */
  async function loadList(): Promise<boolean> {
    try {
      flows.value = await fetchFlows()
      return true
    } catch {
      return false
    }
  }

  function loadGraph(): void {
    const graph = graphOf(flows.value, flowId.value)
    if (!graph) return
    name.value = graph.name
    status.value = graph.status
    nodes.value = graph.nodes
    edges.value = graph.edges
  }

  async function open(): Promise<void> {
    if (!(await loadList()) || flows.value.length === 0) return
    flowId.value = flows.value[0]!.id
    loadGraph()
  }

  /** Unsaved edits of the flow shown before are dropped. */
  function choose(id: number | null): void {
    flowId.value = id
    loadGraph()
  }

  function addNode(type: string): void {
    nodes.value.push(newNode(type, browserChance))
    touch()
  }

  function moveNode(id: string, dx: number, dy: number): void {
    const node = nodeById(id)
    if (!node) return
    Object.assign(node, dragged(node, dx, dy))
    touch()
  }

  function deleteSelectedNode(): void {
    if (selectedNodeId.value === null) return
    const rest = withoutNode(nodes.value, edges.value, selectedNodeId.value)
    if (typeof rest === 'string') {
      window.alert(rest)
      return
    }
    nodes.value = rest.nodes
    edges.value = rest.edges
    selectedNodeId.value = null
    touch()
  }

  function renameNode(value: string): void {
    if (!selectedNode.value) return
    selectedNode.value.name = value
    touch()
  }

  /** An undefined value removes the setting. */
  function setConfig<K extends keyof NodeConfig>(key: K, value: NodeConfig[K]): void {
    const node = selectedNode.value
    if (!node) return
    if (value === undefined) delete node.config[key]
    else node.config[key] = value
    touch()
  }

  function addEdge(): void {
    const edge = newEdge(nodes.value, browserChance)
    if (typeof edge === 'string') {
      window.alert(edge)
      return
    }
    edges.value.push(edge)
    touch()
  }

  function changeEdge(
    id: string,
    change: Partial<Pick<FlowEdge, 'source' | 'target' | 'label'>>,
  ): void {
    const edge = edges.value.find((candidate) => candidate.id === id)
    if (!edge) return
    Object.assign(edge, change)
    touch()
  }

  function deleteEdge(id: string): void {
    edges.value = edges.value.filter((edge) => edge.id !== id)
    touch()
  }

  /**
   * Stores the graph (a new flow on first save) and, when asked, publishes it; then reads the list
   * again. A failure says nothing of its own and keeps the unsaved graph.
   */
  async function save(publish: boolean): Promise<void> {
    const refusal = saveRefusal(name.value, nodes.value)
    if (refusal) {
      window.alert(refusal)
      return
    }
    const fields = {
      name: name.value.trim(),
      description: '',
      nodes: nodes.value,
      edges: edges.value,
    }
    try {
      let id: number
      if (flowId.value === null) {
        id = await createFlow(fields)
        flowId.value = id
      } else {
        id = await updateFlow(flowId.value, fields)
      }
      if (publish) await publishFlow(id)
    } catch {
      return
    }
    window.alert(publish ? '流程已发布，聊天对话立即生效' : '草稿已保存')
    if (await loadList()) loadGraph()
  }

  return {
    flows,
    flowId,
    name,
    status,
    nodes,
    edges,
    selectedNodeId,
    selectedNode,
    nodeById,
    touch,
    open,
    choose,
    addNode,
    moveNode,
    deleteSelectedNode,
    renameNode,
    setConfig,
    addEdge,
    changeEdge,
    deleteEdge,
    save,
  }
}
