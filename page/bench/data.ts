// Synthetic launcher records at the sizes the views must stay smooth with.
import type { Catalog, CatalogMod, ModInfo, Remote } from "../src/lib/types";
import { ICON_PNG } from "./icon";

/** `count` mods: a third with PNG icons, a third item icons, a third species icons. */
export function manyMods(count: number, prefix = "mod"): ModInfo[] {
  const mods: ModInfo[] = [];
  for (let i = 0; i < count; i++) {
    const name = `${prefix} ${String(i).padStart(4, "0")}`;
    mods.push({
      folder: name,
      name,
      order: 0,
      enabled: i % 4 !== 0,
      hasManifest: i % 50 !== 0,
      catalogId: i % 10 === 0 ? `quillane/${prefix}-${i}` : null,
      version: i % 10 === 0 ? "1.0.0" : null,
      icon: i % 3 === 0 ? { png: ICON_PNG } : i % 3 === 1 ? { item: 1 + (i % 600) } : { species: 1 + (i % 649) },
      games: i % 7 === 0 ? ["white"] : ["black", "white"],
      orvex: i % 11 === 0 ? "0.3.0" : "",
    });
  }
  return mods;
}

export function manyCatalogMods(count: number, prefix = "mod"): Catalog {
  const mods: CatalogMod[] = [];
  for (let i = 0; i < count; i++) {
    mods.push({
      id: `quillane/${prefix}-${i}`,
      name: `Catalogue mod ${i}`,
      version: i % 20 === 0 ? "1.1.0" : "1.0.0",
      author: "Someone",
      description: "A mod that changes a few things in the game, described in two lines or more of text.",
      names: { fr: `Mod ${i}` },
      descriptions: {},
      official: i < 10,
      multiplayer: i % 5 === 0,
      hasCode: i % 9 === 0,
      games: i % 6 === 0 ? ["black"] : ["black", "white"],
      tags: [],
      size: 1000 + i * 5000,
      icon: i % 2 === 0 ? { png: ICON_PNG } : { item: 1 + i },
      index: i,
    });
  }
  return { mods, errors: [{ entry: "quillane/broken", error: "mod.json: expected value" }] };
}

export function manyReleases(count: number): Remote[] {
  const rows: Remote[] = [];
  for (let i = 0; i < count; i++) {
    const tag = `v0.${Math.floor((count - i) / 10)}.${(count - i) % 10}`;
    rows.push({
      tag,
      id: tag.slice(1),
      name: `orvex ${tag}`,
      prerelease: i % 5 === 1,
      published: new Date(Date.UTC(2024, 0, 1) - i * 86_400_000 * 7).toISOString(),
      size: 40_000_000 + i * 1000,
      notes: "## What's New\n- things",
      available: i % 13 !== 12,
      installed: i % 17 === 3,
    });
  }
  return rows;
}

/** An answer for every command the two views send. */
export function benchAnswers(mods: number, catalogue: number, releases: number, png: number[]) {
  return {
    mods_list: (args: { profile: string }) => manyMods(mods, args.profile),
    get_settings: { repo: "o/orvex", tokenSet: false, indexUrl: "https://mods.example/index.json", localBuild: null },
    catalog_list: manyCatalogMods(catalogue),
    item_art: png,
    species_art: png,
    mods_set_enabled: null,
    list_remote: manyReleases(releases),
    install_version: null,
    open_folder: null,
  };
}
