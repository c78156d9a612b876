/** What local storage holds, as a plain object. */
export const stored = (): Record<string, string> => ({ ...localStorage })
