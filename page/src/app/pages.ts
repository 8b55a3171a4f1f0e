import type { IconName } from "../lib/icon";
import type { PageId } from "../lib/view-props";

export type PageEntry = { id: PageId; label: string; icon: IconName };

export const PAGES: readonly PageEntry[] = [
  { id: "home", label: "Play", icon: "play" },
  { id: "profiles", label: "Profiles", icon: "profiles" },
  { id: "versions", label: "Versions", icon: "versions" },
  { id: "mods", label: "Mods", icon: "mods" },
  { id: "settings", label: "Settings", icon: "settings" },
];

/** The navigation's pages: phones and tablets have no Versions page. */
export function navPages(mobile: boolean): PageEntry[] {
  return PAGES.filter((p) => !mobile || p.id !== "versions");
}

/** The first page: `?page=` when it names one, else Play. */
export function startPage(search: string): PageId {
  const wanted = new URLSearchParams(search).get("page");
  return PAGES.find((p) => p.id === wanted)?.id ?? "home";
}

/** The page `step` away from `current` in `pages`, wrapping at both ends. */
export function stepPage(pages: readonly PageEntry[], current: PageId, step: 1 | -1): PageId {
  const n = pages.length;
  const at = pages.findIndex((p) => p.id === current);
  // A page not in the list (Versions on a phone) counts as just before the first.
  const from = at < 0 ? (step > 0 ? -1 : 0) : at;
  return pages[(from + step + n) % n].id;
}
