// Key events as the launcher's web view delivers them (seen with real key
// presses): Shift+Tab has no key name there, only its code.
export const TAB = { key: "Tab", code: "Tab" };
export const SHIFT_TAB = { key: "Unidentified", code: "Tab", shiftKey: true };
