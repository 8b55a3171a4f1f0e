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
