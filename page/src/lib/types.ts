// Records the launcher's commands answer, as the page reads them.

export type Game = "black" | "white";

export type Profile = {
  name: string;
  /** "latest", "local" or a version id. */
  version: string;
  /** The profile's own game data folder; empty for the default. */
  dataRoot: string;
  /** Empty for English, else a language code ("fr", "ja-kana", ...). */
  language: string;
  /** Empty for Black, "white" for White. */
  game: string;
};

export type Overview = {
  profiles: Profile[];
  /** Installed version ids, newest first. */
  installed: string[];
  localBuild: string | null;
  localOk: boolean;
  /** Names of the profiles whose game runs, sorted. */
  running: string[];
  launcherVersion: string;
  root: string;
};

export type RomStatus = "verified" | "modified" | "damaged" | "unsupported" | "missing";

export type RomView = {
  path: string;
  game: Game | null;
  language: string;
  status: RomStatus;
  name: string | null;
  inUse: boolean;
};

export type RomsAdded = { library: RomView[]; added: number; refused: string[] };

export type SettingsView = {
  repo: string;
  tokenSet: boolean;
  indexUrl: string;
  localBuild: string | null;
};

export type SettingsInput = {
  repo: string;
  /** null keeps the stored token, "" removes it. */
  token: string | null;
  indexUrl: string;
  localBuild: string | null;
};

export type Remote = {
  tag: string;
  id: string | null;
  name: string;
  prerelease: boolean;
  published: string | null;
  size: number | null;
  notes: string | null;
  available: boolean;
  installed: boolean;
};

export type PartyMember = {
  species: number;
  egg: boolean;
  name: string;
  level: number;
  hp: number;
  maxHp: number;
};

export type SaveView = {
  slot: number;
  current: boolean;
  trainer: string;
  female: boolean;
  seconds: number;
  badges: number;
  badgeBits: number;
  party: PartyMember[];
  place: string;
  saved: number;
  game: Game;
};

export type Started = { version: string };

/** PNG bytes as the launcher sends them: a JSON array of byte values. */
export type PngBytes = number[];

export type BadgeArtBytes = { badges: PngBytes[]; outlines: PngBytes[] };
export type BadgeArt = { badges: (string | null)[]; outlines: (string | null)[] };

/** A mod or catalogue row icon: exactly one of an item number, a species number or PNG bytes. */
export type UiIcon = { item?: number; species?: number; png?: PngBytes };

/** One mod folder of a profile, as `mods_list` gives it. */
export type ModInfo = {
  folder: string;
  /** Already localised for the profile's language by the launcher. */
  name: string;
  order: number;
  enabled: boolean;
  hasManifest: boolean;
  /** The catalogue id recorded by a catalogue install, else null. */
  catalogId: string | null;
  version: string | null;
  icon: UiIcon | null;
  /** "black" and/or "white"; empty for neither edition. */
  games: string[];
  /** Lowest game program version the mod needs ("1.4.0"), or "". */
  orvex: string;
};

/** The preview of a `.bw` package (`mods_inspect`). */
export type PackageInfo = { name: string; files: number; bytes: number };

export type CatalogMod = {
  id: string;
  name: string;
  version: string;
  author: string;
  description: string;
  /** Language code -> localised name. */
  names: Record<string, string>;
  descriptions: Record<string, string>;
  official: boolean;
  multiplayer: boolean;
  hasCode: boolean;
  games: string[];
  tags: string[];
  /** Bytes of the mod's package. */
  size: number;
  icon: UiIcon | null;
  /** The entry's position in the index; sent back to `catalog_install`. */
  index: number;
};

/** An index entry that could not be listed. */
export type CatalogError = { entry: string; error: string };

export type Catalog = { mods: CatalogMod[]; errors: CatalogError[] };
