// The Mods view's page-lifetime state: the last mod list of each profile, the
// last catalogue, and the catalogue install started from this page (which goes
// on when the user leaves the view).
import { useEffect, useReducer } from "preact/hooks";
import { catalogList, modsList } from "../../lib/data";
import type { Catalog, ModInfo } from "../../lib/types";
import { keepUnchanged } from "./rules";

const NO_MODS: ModInfo[] = [];
const lists = new Map<string, ModInfo[]>();
const newestAsk = new Map<string, number>();
let asks = 0;

let catalog: Catalog | null = null;
let catalogAsk: Promise<Catalog> | null = null;

export type CatalogInstall = { profile: string; id: string };
let install: CatalogInstall | null = null;

const watchers = new Set<() => void>();
function changed() {
  for (const watch of watchers) watch();
}

/** Draws the calling component again whenever the store changes. */
export function useModsStore() {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const redraw = () => bump(undefined);
    watchers.add(redraw);
    return () => {
      watchers.delete(redraw);
    };
  }, []);
}

export function heldMods(profile: string): ModInfo[] {
  return lists.get(profile) ?? NO_MODS;
}

/** Asks the profile's mods; an answer overtaken by a newer ask for that profile is dropped. */
export async function fetchMods(profile: string): Promise<void> {
  const mine = ++asks;
  newestAsk.set(profile, mine);
  const list = await modsList(profile);
  if (newestAsk.get(profile) !== mine) return;
  const before = lists.get(profile);
  const kept = keepUnchanged(before, list);
  if (kept === before) return;
  lists.set(profile, kept);
  changed();
}

export function heldCatalog(): Catalog | null {
  return catalog;
}

export function catalogLoading(): boolean {
  return catalogAsk !== null;
}

/** Asks the catalogue, or joins the request still out from an earlier visit. */
export function fetchCatalog(): Promise<Catalog> {
  if (catalogAsk) return catalogAsk;
  const ask = catalogList().then((answer) => {
    catalog = answer;
    return answer;
  });
  catalogAsk = ask;
  const over = () => {
    if (catalogAsk === ask) catalogAsk = null;
    changed();
  };
  ask.then(over, over);
  return ask;
}

export function runningCatalogInstall(): CatalogInstall | null {
  return install;
}

/** Marks an install as running until the returned function is called. */
export function beginCatalogInstall(profile: string, id: string): () => void {
  const mine = { profile, id };
  install = mine;
  changed();
  return () => {
    if (install === mine) install = null;
    changed();
  };
}

/** For tests: a page life per test. */
export function resetModsStore() {
  lists.clear();
  newestAsk.clear();
  catalog = null;
  catalogAsk = null;
  install = null;
}
