// Mod and catalogue rows for the Mods view's tests.
import type { CatalogMod, ModInfo } from "../../lib/types";

export const mod = (folder: string, over: Partial<ModInfo> = {}): ModInfo => ({
  folder,
  name: folder,
  order: 0,
  enabled: true,
  hasManifest: true,
  catalogId: null,
  version: null,
  icon: null,
  games: ["black", "white"],
  orvex: "",
  ...over,
});

export const cat = (id: string, over: Partial<CatalogMod> = {}): CatalogMod => ({
  id,
  name: id.replace("quillane/", ""),
  version: "1.0.0",
  author: "Ada",
  description: "Does things",
  names: {},
  descriptions: {},
  official: false,
  multiplayer: false,
  hasCode: false,
  games: ["black", "white"],
  tags: [],
  size: 2_097_152,
  icon: null,
  index: 0,
  ...over,
});
