// What the app frame gives each view (read-only for the view).
import type { Overview, Profile } from "./types";

export type PageId = "home" | "profiles" | "versions" | "mods" | "settings";

export type PlayProps = {
  ov: Overview;
  selected: string;
  current: Profile | null;
  onSelect: (name: string) => void;
  onRefresh: () => Promise<void>;
  onGoto: (page: PageId) => void;
  onNeedRom: (game: "black" | "white") => void;
};

export type ProfilesProps = {
  ov: Overview;
  selected: string;
  onSelect: (name: string) => void;
  onRefresh: () => Promise<void>;
};

export type VersionsProps = { ov: Overview; onRefresh: () => Promise<void> };

export type ModsProps = { ov: Overview; selected: string; onSelect: (name: string) => void };

export type SettingsProps = { ov: Overview; onRefresh: () => Promise<void> };
