import { ref, type Ref } from 'vue'
import { errorText } from './api'

/** The record being edited: its id (absent for a new one) and a form the dialog changes freely. */
export interface EditorState<Form, Id> {
  id?: Id
  form: Form
}

export interface RecordEditorOptions<Form, Id> {
  /** Creates the record when `id` is absent, else updates it. */
  save: (form: Form, id: Id | undefined) => Promise<unknown>
  /** Reads the page's records again after a change went through. */
  reload: () => Promise<void>
}

/**
 * The editor flow of a console list: open a dialog on a new or existing record, save it (a failure
 * is alerted and keeps the dialog open; success closes it and reloads), and run one-shot changes
 * (enable, disable, delete) that reload when they went through and say nothing when they failed.
 */
export function useRecordEditor<Form, Id = number>(options: RecordEditorOptions<Form, Id>) {
  const editor = ref(null) as Ref<EditorState<Form, Id> | null>
  const saving = ref(false)

  function open(form: Form, id?: Id): void {
    editor.value = id === undefined ? { form } : { id, form }
  }

  function close(): void {
    editor.value = null
  }

  async function save(): Promise<void> {
    const current = editor.value
    if (!current || saving.value) return
    saving.value = true
    try {
      await options.save(current.form, current.id)
      editor.value = null
      await options.reload()
    } catch (error) {
      window.alert(errorText(error))
    } finally {
      saving.value = false
    }
  }

  /** Runs a change and reloads; answers whether it went through. A failure keeps the page as is. */
  async function change(action: () => Promise<unknown>): Promise<boolean> {
    try {
      await action()
    } catch {
      return false
    }
    await options.reload()
    return true
  }

  return { editor, saving, open, close, save, change }
}
