// Prints the table of the figures that have goals, each beside its goal and Chromium's figure where
// the row compares with it, from the file that the benches filled (bench/figures.mjs).
//
//   node bench/summary.mjs FIGURES_FILE
import { readFileSync } from 'node:fs'

const figures = new Map(
  readFileSync(process.argv[2], 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line))
    .map((figure) => [figure.row, figure]),
)

const ms = (value) => `${Math.round(value)} ms`
const mib = (value) => `${value.toFixed(1)} MiB`
const ratio = (a, b) => `${(a / b).toFixed(2)}×`

// Each row: its label, its goal, and from its figures the text of "now" and whether the goal is met.
const rows = [
  {
    label: 'corvana-desk memory (PSS), workbench idle',
    goal: '≤ 0.6× Chromium app mode',
    rows: ['desk-memory-idle'],
    now: ({ value, chromium }) =>
      `${mib(value)}; Chromium ${mib(chromium)} (${ratio(value, chromium)})`,
    met: ({ value, chromium }) => value <= 0.6 * chromium,
  },
  {
    label: 'corvana-desk memory growth over an hour of traffic',
    goal: '≤ 10 MiB, and flat at three times the traffic',
    rows: ['desk-memory-growth'],
    now: ({ value, tripled, chromium }) =>
      `+${mib(value)}, +${mib(tripled)} at 3× (Chromium +${mib(chromium)})`,
    met: ({ value, tripled }) => value <= 10 && tripled <= 10,
  },
  {
    label: 'sign-in page first paint from program start',
    goal: '≤ 0.5× Chromium',
    rows: ['desk-first-paint'],
    now: ({ value, chromium }) =>
      `${ms(value)}; Chromium ${ms(chromium)} (${ratio(value, chromium)})`,
    met: ({ value, chromium }) => value <= 0.5 * chromium,
  },
  {
    label: 'workbench list of 1,000 sessions: drawn after the answer',
    goal: '≤ 100 ms',
    rows: ['workbench-list'],
    now: ({ value }) => ms(value),
    met: ({ value }) => value <= 100,
  },
  {
    label: 'history of 3,000 messages: drawn after the answer',
    goal: '≤ 100 ms',
    rows: ['workbench-history'],
    now: ({ value }) => ms(value),
    met: ({ value }) => value <= 100,
  },
  {
    label: "a visitor's new message in the open conversation: row in the DOM after its frame",
    goal: '≤ 16 ms',
    rows: ['workbench-new-message'],
    now: ({ value }) => ms(value),
    met: ({ value }) => value <= 16,
  },
  {
    label: 'GET /api/agent/sessions, 1,002 sessions',
    goal: 'p99 ≤ 20 ms; ≥ 2,000 req/s when nothing changed',
    rows: ['sessions-full', 'sessions-unchanged'],
    now: (full, unchanged) =>
      `${Math.round(full.rps)} req/s, p99 ${ms(full.value)}; unchanged ${Math.round(unchanged.value)} req/s`,
    met: (full, unchanged) => full.value <= 20 && unchanged.value >= 2000,
  },
  {
    label: 'visitor message → bot answer',
    goal: 'p99 ≤ 10 ms at 1,000 msg/s; peak rate held with p99 ≤ 50 ms',
    rows: ['bot-answer', 'bot-answer-peak'],
    now: (answer, peak) =>
      `p99 ${answer.value.toFixed(1)} ms at ${Math.round(answer.rate)} msg/s; peak ${Math.round(peak.value)} msg/s`,
    met: (answer) => answer.value <= 10 && answer.rate >= 1000,
  },
  {
    label: 'visitor page: compressed bytes before interactive',
    goal: '≤ 60 KB',
    rows: ['visitor-page-bytes'],
    now: ({ value }) => `${(value / 1000).toFixed(1)} KB`,
    met: ({ value }) => value <= 60_000,
  },
]

const lines = rows.map(({ label, goal, rows: keys, now, met }) => {
  const found = keys.map((key) => figures.get(key))
  if (found.some((figure) => !figure)) return [label, 'not measured', goal, '—']
  return [label, now(...found), goal, met(...found) ? 'met' : 'missed']
})
const header = ['figure', 'now', 'goal', '']
const widths = header.map((_, i) => Math.max(...[header, ...lines].map((line) => line[i].length)))
for (const line of [header, ...lines]) {
  console.log(
    line
      .map((cell, i) => cell.padEnd(widths[i]))
      .join('  ')
      .trimEnd(),
  )
}
