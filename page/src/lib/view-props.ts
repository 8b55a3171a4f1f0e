// What the app frame gives each view (read-only for the view).
import type { Overview, Profile } from "./types";

export type PageId = "home" | "profiles" | "versions" | "mods" | "settings";

export type PlayProps = {
  ov: Overview;
  selected: string;
  current: Profile | null;
  onSelect: (name: string) => void;
  onRefresh: () => Promise<void>;
  /** Switches the page; the focus goes to the first control inside `into` (a selector) of the new view, else to its page's button. */
  onGoto: (page: PageId, into?: string) => void;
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
