/** How a profile's version reads: the two special values get words. */
export function versionLabel(version: string): string {
  if (version === "latest") return "Latest";
  if (version === "local") return "Local build";
  return version;
}

/** A game as the page names it; anything but "white" (a catalogue mod's text among them) is Black. */
export const gameName = (game: string) => (game === "white" ? "White" : "Black");

/** Phones and tablets, or `?mobile` in the page address: fixed when the module loads. */
export function detectMobile(userAgent: string, search: string): boolean {
  return /Android|iPhone|iPad|iPod/.test(userAgent) || new URLSearchParams(search).has("mobile");
}

export const mobile: boolean =
  typeof navigator !== "undefined" && typeof location !== "undefined"
    ? detectMobile(navigator.userAgent, location.search)
    : false;
