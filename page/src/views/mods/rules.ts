// What the Mods view works out from the launcher's records: localised texts,
// why a mod cannot be used, a catalogue row's state and its size text.
import { isNewer } from "../../lib/data";
import { gameName } from "../../lib/labels";
import type { CatalogMod, ModInfo, Overview, PackageInfo, UiIcon } from "../../lib/types";

export type ProfileFacts = {
  game: "black" | "white";
  language: string;
  /** The installed version the profile plays; null for the local build or none installed. */
  basis: string | null;
  running: boolean;
};

export function profileFacts(ov: Overview, name: string): ProfileFacts {
  const profile = ov.profiles.find((p) => p.name === name);
  let basis: string | null = profile?.version ?? null;
  if (basis === "latest") basis = ov.installed[0] ?? null;
  else if (basis === "local") basis = null;
  return {
    game: profile?.game === "white" ? "white" : "black",
    language: profile?.language ?? "",
    basis: basis || null,
    running: ov.running.includes(name),
  };
}

function localised(map: Record<string, string> | undefined, language: string, plain: string): string {
  const text = map?.[language];
  return typeof text === "string" && text !== "" ? text : plain;
}

export const localName = (mod: CatalogMod, language: string) => localised(mod.names, language, mod.name);
export const localDescription = (mod: CatalogMod, language: string) =>
  localised(mod.descriptions, language, mod.description);

/** Why a mod cannot be used in the profile; empty when it can. */
export function requirement(games: string[], minimum: string, facts: ProfileFacts): string {
  if (minimum !== "" && facts.basis !== null && isNewer(minimum, facts.basis)) {
    return `Requires orvex ${minimum} or later`;
  }
  if (games.includes(facts.game)) return "";
  if (games.length === 0) return "Requires another game";
  return `Requires Kelvari ${gameName(games[0])}`;
}

export type CatalogState = "install" | "installed" | "update";

export function catalogState(mod: CatalogMod, installed: Map<string, ModInfo>): CatalogState {
  const copy = installed.get(mod.id);
  if (!copy) return "install";
  return copy.version === mod.version ? "installed" : "update";
}

/** The first installed mod of each catalogue id. */
export function byCatalogId(mods: ModInfo[]): Map<string, ModInfo> {
  const map = new Map<string, ModInfo>();
  for (const mod of mods) {
    if (mod.catalogId !== null && !map.has(mod.catalogId)) map.set(mod.catalogId, mod);
  }
  return map;
}

export function catalogSize(bytes: number): string {
  if (bytes < 1_048_576) return `${Math.max(1, Math.round(bytes / 1024))} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

export function packageLabel(info: PackageInfo): string {
  return `${info.name}: ${info.files} files, ${(info.bytes / 1_048_576).toFixed(1)} MB`;
}

function samePng(a: number[], b: number[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

export function sameIcon(a: UiIcon | null, b: UiIcon | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  if (a.item !== b.item || a.species !== b.species) return false;
  if (!a.png || !b.png) return a.png === b.png;
  return samePng(a.png, b.png);
}

function sameMod(a: ModInfo, b: ModInfo): boolean {
  return (
    a.folder === b.folder &&
    a.name === b.name &&
    a.order === b.order &&
    a.enabled === b.enabled &&
    a.hasManifest === b.hasManifest &&
    a.catalogId === b.catalogId &&
    a.version === b.version &&
    a.orvex === b.orvex &&
    a.games.length === b.games.length &&
    a.games.every((g, i) => g === b.games[i]) &&
    sameIcon(a.icon, b.icon)
  );
}

/**
 * Keeps the earlier row objects (and icons) where a new list repeats them, so
 * that after a change only the rows that changed draw again and no icon picture
 * is made twice.
 */
export function keepUnchanged(before: ModInfo[] | undefined, after: ModInfo[]): ModInfo[] {
  if (!before || before.length === 0) return after;
  const old = new Map(before.map((m) => [m.folder, m]));
  const kept = after.map((mod) => {
    const prev = old.get(mod.folder);
    if (!prev) return mod;
    if (sameMod(prev, mod)) return prev;
    return sameIcon(prev.icon, mod.icon) ? { ...mod, icon: prev.icon } : mod;
  });
  // The same list again (a return to the view) keeps the earlier list, so nothing
  // worked out from it is worked out again.
  return kept.length === before.length && kept.every((m, i) => m === before[i]) ? before : kept;
}
