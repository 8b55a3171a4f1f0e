// Keys as the web view delivers them. Shift+Tab arrives as key "Unidentified"
// with code "Tab" (the desktop's left-tab key has no name the engine knows), so
// a handler that reads `key` alone misses every Shift+Tab.

/** The key's name, with the Tab that the engine leaves unnamed under Shift named. */
export function keyOf(event: KeyboardEvent): string {
  return event.key === "Unidentified" && event.code === "Tab" ? "Tab" : event.key;
}

export function isTab(event: KeyboardEvent): boolean {
  return keyOf(event) === "Tab";
}
