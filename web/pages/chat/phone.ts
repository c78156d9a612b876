/** The phone number rules of the phone bar. */

/** A mainland mobile number: "1", a digit 3 to 9, nine more digits. */
export const isMobileNumber = (value: string): boolean => /^1[3-9]\d{9}$/.test(value)

export const isSmsCode = (value: string): boolean => /^\d{6}$/.test(value)

/** An 11-digit number as its first 3 digits, "****" and its last 4; anything else as it is. */
export function maskPhone(value: string): string {
  return /^\d{11}$/.test(value) ? `${value.slice(0, 3)}****${value.slice(7)}` : value
}
