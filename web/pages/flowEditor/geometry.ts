/** Where the canvas draws its node boxes, connection lines and their condition labels. */

export interface Point {
  x: number
  y: number
}

export const NODE_WIDTH = 148
export const NODE_HEIGHT = 54
/** The line leaves the source box this far out ... */
export const SOURCE_GAP = 3
/** ... and stops this far before the target box, leaving room for the arrow head. */
export const TARGET_GAP = 9

export const centreOf = (box: Point): Point => ({
  x: box.x + NODE_WIDTH / 2,
  y: box.y + NODE_HEIGHT / 2,
})

/**
 * Where the segment from the box's centre towards `towards` leaves the box grown by `grow` on every
 * side. A point at the centre itself gives the centre.
 */
export function boxExit(centre: Point, towards: Point, grow: number): Point {
  const dx = towards.x - centre.x
  const dy = towards.y - centre.y
  if (dx === 0 && dy === 0) return centre
  const along = (half: number, d: number) => (d === 0 ? Infinity : half / Math.abs(d))
  const t = Math.min(along(NODE_WIDTH / 2 + grow, dx), along(NODE_HEIGHT / 2 + grow, dy))
  return { x: centre.x + t * dx, y: centre.y + t * dy }
}

/** The drawn segment of a connection between two node boxes (given by their top-left corners). */
export function connectionLine(source: Point, target: Point): { start: Point; end: Point } {
  const from = centreOf(source)
  const to = centreOf(target)
  return { start: boxExit(from, to, SOURCE_GAP), end: boxExit(to, from, TARGET_GAP) }
}

const LABEL_MAX = 10

/** The condition as its label shows it: trimmed, and cut to 9 characters and "…" beyond 10. */
export function labelText(condition: string): string {
  const characters = [...condition.trim()]
  return characters.length > LABEL_MAX
    ? `${characters.slice(0, LABEL_MAX - 1).join('')}…`
    : characters.join('')
}

export const LABEL_HEIGHT = 18

/** Width of the label's pill: 12 px a character and 14 px of padding, at least 28 px. */
export const labelWidth = (text: string) => Math.max(28, 12 * [...text].length + 14)

export const midpoint = (a: Point, b: Point): Point => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 })

/** A node's position after a drag step: the deltas added, neither coordinate below 0. */
export const dragged = (position: Point, dx: number, dy: number): Point => ({
  x: Math.max(0, position.x + dx),
  y: Math.max(0, position.y + dy),
})
