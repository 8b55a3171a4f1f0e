// The Mods view's page-lifetime state: the last mod list of each profile, the
// last catalogue, and the catalogue install started from this page (which goes
// on when the user leaves the view).
import { catalogList, modsList } from "../../lib/data";
import { store } from "../../lib/store";
import type { Catalog, ModInfo } from "../../lib/types";
import { keepUnchanged } from "./rules";

const NO_MODS: ModInfo[] = [];
export const modLists = store<ReadonlyMap<string, ModInfo[]>>(new Map());
// Per profile, the number of its newest ask: an older answer is dropped.
const newestAsk = store<ReadonlyMap<string, number>>(new Map());
let asks = 0;

export const catalog = store<Catalog | null>(null);
/** The catalogue request still out, if any: the catalogue is loading while it is. */
export const catalogAsk = store<Promise<Catalog> | null>(null);

export type CatalogInstall = { profile: string; id: string };
export const catalogInstall = store<CatalogInstall | null>(null);

export function heldMods(lists: ReadonlyMap<string, ModInfo[]>, profile: string): ModInfo[] {
  return lists.get(profile) ?? NO_MODS;
}

/** Asks the profile's mods; an answer overtaken by a newer ask for that profile is dropped. */
export async function fetchMods(profile: string): Promise<void> {
  const mine = ++asks;
  newestAsk.set((m) => new Map(m).set(profile, mine));
  const list = await modsList(profile);
  if (newestAsk.get().get(profile) !== mine) return;
  const before = modLists.get().get(profile);
  const kept = keepUnchanged(before, list);
  if (kept !== before) modLists.set((m) => new Map(m).set(profile, kept));
}

/** Asks the catalogue, or joins the request still out from an earlier visit. */
export function fetchCatalog(): Promise<Catalog> {
  const held = catalogAsk.get();
  if (held) return held;
  const ask = catalogList().then((answer) => {
    catalog.set(answer);
    return answer;
  });
  catalogAsk.set(ask);
  const over = () => catalogAsk.set((now) => (now === ask ? null : now));
  ask.then(over, over);
  return ask;
}

/** Marks an install as running until the returned function is called. */
export function beginCatalogInstall(profile: string, id: string): () => void {
  const mine = { profile, id };
  catalogInstall.set(mine);
  return () => catalogInstall.set((now) => (now === mine ? null : now));
}
