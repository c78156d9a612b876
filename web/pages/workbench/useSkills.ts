/**
 * The agent's skill tags, which the backend matches against waiting conversations when it
 * recommends the next one. Edits stay in the page until they are saved.
 */
import { ref } from 'vue'
import { errorText } from '@/core/api'
import { fetchSkills, saveSkills } from './api'

/** Longest tag the agent may type. */
export const SKILL_MAX_LENGTH = 30

export function useSkills() {
  const tags = ref<string[]>([])
  /** The tags were changed since they were loaded or saved. */
  const dirty = ref(false)
  const saving = ref(false)

  async function load(): Promise<void> {
    try {
      const answer = await fetchSkills()
      tags.value = Array.isArray(answer?.skills) ? answer.skills.map(String) : []
      dirty.value = false
    } catch {
      // Keep what is shown.
    }
  }

  /** Removes the tag when present, else adds it at the end. */
  function toggle(tag: string): void {
    tags.value = tags.value.includes(tag)
      ? tags.value.filter((item) => item !== tag)
      : [...tags.value, tag]
    dirty.value = true
  }

  /** Adds a typed tag (trimmed) unless it is already there; a blank text adds nothing. */
  function add(typed: string): void {
    const tag = typed.trim()
    if (!tag) return
    if (!tags.value.includes(tag)) tags.value = [...tags.value, tag]
    dirty.value = true
  }

  function remove(tag: string): void {
    if (!tags.value.includes(tag)) return
    tags.value = tags.value.filter((item) => item !== tag)
    dirty.value = true
  }

  /** Saves the tags; resolves to whether they were saved. */
  async function save(): Promise<boolean> {
    if (saving.value) return false
    saving.value = true
    try {
      await saveSkills(tags.value)
      dirty.value = false
      return true
    } catch (error) {
      window.alert(`技能保存失败：${errorText(error)}`)
      return false
    } finally {
      saving.value = false
    }
  }

  return { tags, dirty, saving, load, toggle, add, remove, save }
}

export type Skills = ReturnType<typeof useSkills>
