// Every command the page sends: its name, the keys and types of its arguments,
// and the type of its answer. `invoke` accepts only these names and keys.
import type { DialogOptions } from "./api";
import type {
  BadgeArtBytes,
  Catalog,
  Game,
  ModInfo,
  Overview,
  PackageInfo,
  PngBytes,
  Profile,
  Remote,
  RomsAdded,
  RomView,
  SaveView,
  SettingsInput,
  SettingsView,
  Started,
} from "./types";

type Command<Args, Answer> = { args: Args; answer: Answer };
type None = Record<string, never>;

export type Layout = "classic" | "one";
export type FolderWhat = "root" | "profile" | "saves" | "mods";
/** An update the shell offers; the page uses nothing else of it. */
export type UpdateOffer = { rid: number; version: string };

/** The launcher's own commands (its command table). */
export type LauncherCommands = {
  overview: Command<None, Overview>;
  get_settings: Command<None, SettingsView>;
  save_settings: Command<SettingsInput, SettingsView>;
  get_auto_update: Command<None, boolean>;
  set_auto_update: Command<{ on: boolean }, null>;
  get_pre_releases: Command<None, boolean>;
  set_pre_releases: Command<{ on: boolean }, null>;
  create_profile: Command<{ name: string; version: string }, Profile>;
  rename_profile: Command<{ from: string; to: string }, null>;
  duplicate_profile: Command<{ name: string }, Profile>;
  delete_profile: Command<{ name: string }, null>;
  set_profile_version: Command<{ name: string; version: string }, null>;
  set_profile_data_root: Command<{ name: string; path: string }, null>;
  set_profile_language: Command<{ name: string; language: string }, null>;
  set_profile_game: Command<{ name: string; game: Game }, null>;
  open_folder: Command<{ what: FolderWhat; profile: string | null }, null>;
  take_pending_join: Command<None, string | null>;
  play: Command<{ name: string; join: string | null; layout: Layout }, Started>;
  rom_library: Command<None, RomView[]>;
  add_roms: Command<{ paths: string[] }, RomsAdded>;
  remove_rom: Command<{ path: string }, RomView[]>;
  locate_rom: Command<{ path: string; to: string }, RomView[]>;
  cover_art: Command<{ game: Game }, PngBytes | null>;
  species_art: Command<{ species: number; game: Game }, PngBytes | null>;
  item_art: Command<{ item: number }, PngBytes | null>;
  badge_art: Command<{ game: Game }, BadgeArtBytes | null>;
  player_art: Command<{ game: Game; female: boolean }, PngBytes | null>;
  saves: Command<{ profile: string }, SaveView[]>;
  set_current_save: Command<{ profile: string; slot: number }, null>;
  old_saves_pending: Command<None, boolean>;
  import_old_saves: Command<None, string>;
  tidy_saves: Command<None, string[]>;
  move_profile_data: Command<{ name: string; to: string }, string>;
  list_remote: Command<None, Remote[]>;
  install_version: Command<{ tag: string }, null>;
  remove_version: Command<{ id: string }, null>;
  mods_list: Command<{ profile: string }, ModInfo[]>;
  mods_set_enabled: Command<{ profile: string; folder: string; enabled: boolean }, null>;
  mods_remove: Command<{ profile: string; folder: string }, null>;
  mods_inspect: Command<{ path: string }, PackageInfo>;
  mods_add: Command<{ profile: string; path: string }, unknown>;
  catalog_list: Command<None, Catalog>;
  catalog_install: Command<{ profile: string; index: number; id: string }, unknown>;
};

/** The shell's own messages: events, the open dialog, the updater and the restart. */
export type ShellCommands = {
  "plugin:event|listen": Command<{ event: string; target: { kind: "Any" }; handler: number }, number>;
  "plugin:event|unlisten": Command<{ event: string; eventId: number }, null>;
  "plugin:dialog|open": Command<{ options: DialogOptions }, string | string[] | null>;
  "plugin:updater|check": Command<None, UpdateOffer | null>;
  "plugin:updater|download_and_install": Command<{ onEvent: number; rid: number }, null>;
  "plugin:process|restart": Command<None, null>;
};

export type Commands = LauncherCommands & ShellCommands;
export type CommandName = keyof Commands;
export type ArgsOf<C extends CommandName> = Commands[C]["args"];
export type AnswerOf<C extends CommandName> = Commands[C]["answer"];

/**
 * The launcher's commands with the keys of their arguments, one command a line:
 * the launcher's table test reads this object and holds its names and keys equal
 * to the table's, both ways; the checks below hold it equal to the typed map.
 */
export const LAUNCHER_COMMANDS = {
  overview: [],
  get_settings: [],
  save_settings: ["repo", "token", "indexUrl", "localBuild"],
  get_auto_update: [],
  set_auto_update: ["on"],
  get_pre_releases: [],
  set_pre_releases: ["on"],
  create_profile: ["name", "version"],
  rename_profile: ["from", "to"],
  duplicate_profile: ["name"],
  delete_profile: ["name"],
  set_profile_version: ["name", "version"],
  set_profile_data_root: ["name", "path"],
  set_profile_language: ["name", "language"],
  set_profile_game: ["name", "game"],
  open_folder: ["what", "profile"],
  take_pending_join: [],
  play: ["name", "join", "layout"],
  rom_library: [],
  add_roms: ["paths"],
  remove_rom: ["path"],
  locate_rom: ["path", "to"],
  cover_art: ["game"],
  species_art: ["species", "game"],
  item_art: ["item"],
  badge_art: ["game"],
  player_art: ["game", "female"],
  saves: ["profile"],
  set_current_save: ["profile", "slot"],
  old_saves_pending: [],
  import_old_saves: [],
  tidy_saves: [],
  move_profile_data: ["name", "to"],
  list_remote: [],
  install_version: ["tag"],
  remove_version: ["id"],
  mods_list: ["profile"],
  mods_set_enabled: ["profile", "folder", "enabled"],
  mods_remove: ["profile", "folder"],
  mods_inspect: ["path"],
  mods_add: ["profile", "path"],
  catalog_list: [],
  catalog_install: ["profile", "index", "id"],
} as const;

// The object and the map name the same commands with the same keys: a command
// or a key missing on either side fails to compile.
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
type Listed = typeof LAUNCHER_COMMANDS;
/** The keys of an argument type; `None` has none. */
type KeysOf<A> = string extends keyof A ? never : keyof A;
type KeysMatch = {
  [C in keyof LauncherCommands]: Same<KeysOf<LauncherCommands[C]["args"]>, Listed[C][number]>;
};
export const LIST_MATCHES_MAP: Same<keyof Listed, keyof LauncherCommands> = true;
export const KEYS_MATCH_MAP: Same<KeysMatch[keyof KeysMatch], true> = true;
