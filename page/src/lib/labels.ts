/** How a profile's version reads: the two special values get words. */
export function versionLabel(version: string): string {
  if (version === "latest") return "Latest";
  if (version === "local") return "Local build";
  return version;
}

// One formatter for every release row: building one per row is the costly part.
const dateFormat = new Intl.DateTimeFormat(undefined, { year: "numeric", month: "short", day: "numeric" });

/** A release's date in the user's locale; empty when it has none (or none that reads). */
export function dateText(published: string | null): string {
  if (!published) return "";
  const date = new Date(published);
  return Number.isNaN(date.getTime()) ? "" : dateFormat.format(date);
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
