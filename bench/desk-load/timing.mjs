// Bounds and figures shared by the parts of the benchmark.

/** Resolves as `promise` does, or rejects once `ms` have passed without an answer. */
export function within(ms, promise, what) {
  let timer
  const timeout = new Promise((_resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms)
  })
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer))
}

/** The value below which `p` per cent of the samples fall (nearest rank), or NaN without samples. */
export function percentile(samples, p) {
  if (samples.length === 0) return NaN
  const sorted = [...samples].sort((a, b) => a - b)
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)]
}

export const ms = (value) => (Number.isNaN(value) ? 'n/a' : `${value.toFixed(1)} ms`)

export const seconds = (since) => `${((performance.now() - since) / 1000).toFixed(1)} s`

/** Runs `task(i)` for i in [0, count), at most `batch` at a time, and returns the results in order. */
export async function inBatches(count, batch, task) {
  const results = []
  for (let start = 0; start < count; start += batch) {
    const end = Math.min(count, start + batch)
    results.push(
      ...(await Promise.all(Array.from({ length: end - start }, (_, i) => task(start + i)))),
    )
  }
  return results
}
