import { fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { badToasts, FakeLauncher, Failure, flush } from "../../../test/fake";
import { profile } from "../../../test/records";
import { LANGUAGES } from "../../lib/data";
import { toasts } from "../../lib/toast";
import type { Overview, RomView } from "../../lib/types";
import type { ProfilesProps } from "../../lib/view-props";
import { gameLock, languageLock, ProfilesView } from "./ProfilesView";

const overview = (over: Partial<Overview> = {}): Overview => ({
  profiles: [profile("Black"), profile("White"), profile("Mine")],
  installed: ["0.2.1", "0.2.0"],
  localBuild: null,
  localOk: false,
  running: [],
  launcherVersion: "0.2.9",
  root: "/data",
  ...over,
});

const rom = (game: "black" | "white", language = "English", status: RomView["status"] = "verified"): RomView => ({
  path: `/roms/${game}-${language}.nds`,
  game,
  language,
  status,
  name: null,
  inUse: false,
});

function launcher(answers: Record<string, unknown> = {}) {
  return new FakeLauncher({
    rom_library: [rom("black"), rom("white")],
    create_profile: (a: { name: string }) => profile(a.name.trim()),
    rename_profile: null,
    duplicate_profile: (a: { name: string }) => profile(`${a.name} copy`),
    delete_profile: null,
    set_profile_version: null,
    set_profile_game: null,
    set_profile_language: null,
    set_profile_data_root: null,
    move_profile_data: (a: { to: string }) => `The data is now at ${a.to}.`,
    open_folder: null,
    "plugin:dialog|open": "/mnt/games",
    ...answers,
  });
}

// What the view did, in order: commands, frame callbacks and toasts.
let log: string[];
let stopWatching: () => void;
beforeEach(() => {
  log = [];
  let seen = 0;
  stopWatching = toasts.subscribe(({ list }) => {
    for (const t of list.slice(seen)) log.push(`toast ${t.text}`);
    seen = list.length;
  });
});
afterEach(() => stopWatching());

function props(over: Partial<ProfilesProps> = {}): ProfilesProps {
  return {
    ov: overview(),
    selected: "Black",
    onSelect: vi.fn((name: string) => log.push(`select ${name}`)),
    onRefresh: vi.fn(async () => {
      log.push("refresh");
    }),
    ...over,
  };
}

async function show(p: ProfilesProps) {
  const view = render(<ProfilesView {...p} />);
  await flush();
  return view;
}

const row = (name: string) => screen.getByRole("button", { name }).closest("li") as HTMLElement;
const select = (label: string) => screen.getByLabelText(label) as HTMLSelectElement;
const options = (s: HTMLSelectElement) => [...s.options].map((o) => `${o.value}=${o.textContent}`);
const commands = (fake: FakeLauncher) => fake.commands().filter((c) => c !== "rom_library");

describe("rows", () => {
  it("lists every profile, marks the selected one and selects through the frame", async () => {
    launcher();
    const p = props({ selected: "Mine", ov: overview({ running: ["White"] }) });
    await show(p);
    expect([...document.querySelectorAll(".profile-select .title")].map((e) => e.textContent)).toEqual([
      "Black",
      "White",
      "Mine",
    ]);
    expect(row("Mine").classList.contains("chosen")).toBe(true);
    expect(screen.getByRole("button", { name: "Mine" }).getAttribute("aria-current")).toBe("true");
    expect(within(row("White")).getByText("Running")).toBeTruthy();
    expect(within(row("Black")).queryByText("Running")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "White" }));
    expect(p.onSelect).toHaveBeenCalledWith("White");
  });

  it("Black and White have no rename or delete; others have both", async () => {
    launcher();
    await show(props());
    for (const name of ["Black", "White"]) {
      expect(within(row(name)).queryByTitle("Rename")).toBeNull();
      expect(within(row(name)).queryByTitle("Delete")).toBeNull();
    }
    expect(within(row("Mine")).getByTitle("Rename")).toBeTruthy();
    expect(within(row("Mine")).getByTitle("Delete")).toBeTruthy();
  });

  it.each([
    {
      what: "installed versions, no local build",
      ov: overview(),
      version: "latest",
      want: ["latest=Latest", "0.2.1=0.2.1", "0.2.0=0.2.0"],
    },
    {
      what: "a local build without a program is still listed",
      ov: overview({ localBuild: "/src/orvex", localOk: false }),
      version: "local",
      want: ["latest=Latest", "local=Local build", "0.2.1=0.2.1", "0.2.0=0.2.0"],
    },
    {
      what: "a removed version stays as not installed",
      ov: overview(),
      version: "0.2.5",
      want: ["latest=Latest", "0.2.1=0.2.1", "0.2.0=0.2.0", "0.2.5=0.2.5 (not installed)"],
    },
  ])("version choices: $what", async ({ ov, version, want }) => {
    launcher();
    await show(props({ ov: { ...ov, profiles: [profile("Black"), profile("White"), profile("Mine", { version })] } }));
    expect(options(select("Mine version"))).toEqual(want);
    expect(select("Mine version").value).toBe(version);
  });
});

describe("game and language choices", () => {
  const fr = rom("black", "French");
  it.each([
    {
      what: "only Black images, profile on black",
      roms: [rom("black")],
      p: profile("Mine"),
      games: ["black=Kelvari Black"],
      gameLocked: "Add the other game's ROM in Settings to switch",
    },
    {
      what: "only Black images, profile on white",
      roms: [rom("black")],
      p: profile("Mine", { game: "white" }),
      games: ["black=Kelvari Black", "white=Kelvari White (no ROM)"],
      gameLocked: null,
    },
    {
      what: "no images at all",
      roms: [],
      p: profile("Mine"),
      games: ["black=Kelvari Black"],
      gameLocked: "Add the other game's ROM in Settings to switch",
    },
    {
      what: "a failed ROM list",
      roms: new Failure("Could not save the settings: disk full"),
      p: profile("Mine"),
      games: ["black=Kelvari Black"],
      gameLocked: "Add the other game's ROM in Settings to switch",
    },
    {
      what: "both games",
      roms: [rom("black"), rom("white", "English", "modified"), rom("white", "German", "damaged")],
      p: profile("Mine"),
      games: ["black=Kelvari Black", "white=Kelvari White"],
      gameLocked: null,
    },
  ])("games: $what", async ({ roms, p, games, gameLocked }) => {
    launcher({ rom_library: roms });
    await show(props({ ov: overview({ profiles: [profile("Black"), profile("White"), p] }) }));
    const s = select("Mine game");
    expect(options(s)).toEqual(games);
    expect(s.value).toBe(p.game || "black");
    expect(s.disabled).toBe(gameLocked !== null);
    expect(s.parentElement!.getAttribute("title") || null).toBe(gameLocked);
  });

  it.each([
    {
      what: "only French images, English profile",
      roms: [fr],
      language: "",
      langs: ["fr=Français", "en=English (no ROM)"],
      locked: null,
    },
    {
      what: "only French images, French profile",
      roms: [fr],
      language: "fr",
      langs: ["fr=Français"],
      locked: "Add ROMs in other languages in Settings to switch",
    },
    {
      what: "one Japanese image",
      roms: [rom("white", "Japanese")],
      language: "ja-kanji",
      langs: ["ja-kana=日本語 (ひらがな)", "ja-kanji=日本語 (漢字)"],
      locked: null,
    },
    {
      what: "no images, English profile",
      roms: [],
      language: "",
      langs: ["en=English"],
      locked: "Add ROMs in other languages in Settings to switch",
    },
  ])("languages: $what", async ({ roms, language, langs, locked }) => {
    launcher({ rom_library: roms });
    const mine = profile("Mine", { language });
    await show(props({ ov: overview({ profiles: [profile("Black"), profile("White"), mine] }) }));
    const s = select("Mine language");
    expect(options(s)).toEqual(langs);
    expect(s.value).toBe(language || "en");
    expect(s.disabled).toBe(locked !== null);
    expect(s.parentElement!.getAttribute("title") || null).toBe(locked);
  });

  it.each([
    { p: profile("Mine"), running: true, want: "Close the game to change this" },
    { p: profile("Black"), running: false, want: "The Black profile is locked to Kelvari Black. Use another profile." },
    { p: profile("White"), running: false, want: "The White profile is locked to Kelvari White. Use another profile." },
    { p: profile("White"), running: true, want: "Close the game to change this" },
    { p: profile("Mine"), running: false, want: null },
  ])("game lock of $p.name, running $running", ({ p, running, want }) => {
    expect(gameLock(p, ["black", "white"], running)).toBe(want);
  });

  it("a running profile's language is locked first by the game", () => {
    expect(languageLock(profile("Mine"), [...LANGUAGES], true)).toBe("Close the game to change this");
    expect(languageLock(profile("Mine"), [...LANGUAGES], false)).toBeNull();
  });
});

describe("actions", () => {
  it.each([
    {
      what: "version select",
      act: () => fireEvent.change(select("Mine version"), { target: { value: "0.2.0" } }),
      cmd: "set_profile_version",
      args: { name: "Mine", version: "0.2.0" },
    },
    {
      what: "game select",
      act: () => fireEvent.change(select("Mine game"), { target: { value: "white" } }),
      cmd: "set_profile_game",
      args: { name: "Mine", game: "white" },
    },
    {
      what: "language select",
      act: () => fireEvent.change(select("Mine language"), { target: { value: "ja-kana" } }),
      cmd: "set_profile_language",
      args: { name: "Mine", language: "ja-kana" },
    },
  ])("$what sends its command, then refreshes; a failure toasts and shows the old value", async ({ act, cmd, args }) => {
    const fake = launcher({ rom_library: [rom("black"), rom("white", "Japanese")] });
    const p = props();
    await show(p);
    act();
    await flush();
    expect(fake.callsOf(cmd)).toEqual([args]);
    expect(log).toEqual(["refresh"]);

    fake.answer(cmd, new Failure("Mine is running. Close the game first."));
    act();
    await flush();
    expect(badToasts()).toEqual(["Mine is running. Close the game first."]);
    expect(log).toEqual(["refresh", "toast Mine is running. Close the game first."]);
    const label = `Mine ${cmd.replace("set_profile_", "")}`;
    const was = { version: "latest", game: "black", language: "en" }[cmd.replace("set_profile_", "")]!;
    expect(select(label).value).toBe(was);
  });

  it("Copy disables its row while it runs, then refreshes and toasts", async () => {
    const fake = launcher();
    await show(props());
    const held = fake.hold("duplicate_profile");
    const copy = within(row("Mine")).getByTitle("Copy profile") as HTMLButtonElement;
    fireEvent.click(copy);
    await flush();
    expect(copy.disabled).toBe(true);
    expect((within(row("Black")).getByTitle("Copy profile") as HTMLButtonElement).disabled).toBe(false);
    await held.release(profile("Mine copy"));
    await flush();
    expect(fake.callsOf("duplicate_profile")).toEqual([{ name: "Mine" }]);
    expect(log).toEqual(["refresh", "toast Profile copied."]);
    expect(copy.disabled).toBe(false);
  });

  it("a failed copy toasts the launcher's text and re-enables the button", async () => {
    launcher({ duplicate_profile: new Failure("Black is running. Close the game first.") });
    await show(props());
    const copy = within(row("Black")).getByTitle("Copy profile") as HTMLButtonElement;
    fireEvent.click(copy);
    await flush();
    expect(log).toEqual(["toast Black is running. Close the game first."]);
    expect(badToasts()).toHaveLength(1);
    expect(copy.disabled).toBe(false);
  });

  it("Folder opens the profile's folder", async () => {
    const fake = launcher();
    await show(props());
    fireEvent.click(within(row("Mine")).getByTitle("Open profile folder"));
    await flush();
    expect(fake.callsOf("open_folder")).toEqual([{ what: "profile", profile: "Mine" }]);
  });
});

describe("creating", () => {
  it("Create sends the name as typed and the version, selects the answer, refreshes, then toasts", async () => {
    const fake = launcher({ rom_library: [] });
    await show(props());
    const create = screen.getByRole("button", { name: "Create" }) as HTMLButtonElement;
    const name = screen.getByPlaceholderText("Name") as HTMLInputElement;
    expect(create.disabled).toBe(true);
    fireEvent.input(name, { target: { value: "   " } });
    expect(create.disabled).toBe(true);
    fireEvent.input(name, { target: { value: " Ash " } });
    fireEvent.change(screen.getByLabelText("Version"), { target: { value: "0.2.0" } });
    const held = fake.hold("create_profile");
    fireEvent.click(create);
    await flush();
    expect(create.disabled).toBe(true);
    await held.release(profile("Ash"));
    await flush();
    expect(fake.callsOf("create_profile")).toEqual([{ name: " Ash ", version: "0.2.0" }]);
    expect(log).toEqual(["select Ash", "refresh", "toast Profile created."]);
    expect(name.value).toBe("");
  });

  it("Enter in an empty name field still asks the launcher, which refuses", async () => {
    const fake = launcher({ create_profile: new Failure("The name is empty.") });
    const p = props();
    await show(p);
    fireEvent.keyDown(screen.getByPlaceholderText("Name"), { key: "Enter" });
    await flush();
    expect(fake.callsOf("create_profile")).toEqual([{ name: "", version: "latest" }]);
    expect(badToasts()).toEqual(["The name is empty."]);
    expect(p.onSelect).not.toHaveBeenCalled();
    expect(p.onRefresh).not.toHaveBeenCalled();
  });
});

describe("renaming", () => {
  it.each([
    { selected: "Mine", keys: "button", want: ["select Ashen", "refresh"] },
    { selected: "Black", keys: "enter", want: ["refresh"] },
  ])("selected $selected, by $keys", async ({ selected, keys, want }) => {
    const fake = launcher();
    await show(props({ selected }));
    fireEvent.click(within(row("Mine")).getByTitle("Rename"));
    const field = screen.getByLabelText("New name for Mine") as HTMLInputElement;
    expect(field.value).toBe("Mine");
    fireEvent.input(field, { target: { value: " Ashen " } });
    if (keys === "enter") fireEvent.keyDown(field, { key: "Enter" });
    else fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await flush();
    expect(fake.callsOf("rename_profile")).toEqual([{ from: "Mine", to: " Ashen " }]);
    expect(log).toEqual(want);
    expect(screen.queryByLabelText("New name for Mine")).toBeNull();
  });

  it("a refused name keeps the row in rename mode; Cancel leaves it without a call", async () => {
    const fake = launcher({ rename_profile: new Failure("A profile named White exists.") });
    await show(props());
    fireEvent.click(within(row("Mine")).getByTitle("Rename"));
    fireEvent.input(screen.getByLabelText("New name for Mine"), { target: { value: "white" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await flush();
    expect(badToasts()).toEqual(["A profile named White exists."]);
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByLabelText("New name for Mine")).toBeNull();
    expect(fake.callsOf("rename_profile")).toHaveLength(1);
  });
});

describe("focus", () => {
  // The launcher renames or deletes, and the frame's refresh brings the new overview.
  const renamedOv = overview({ profiles: [profile("Black"), profile("White"), profile("Ashen")] });
  const deletedOv = overview({ profiles: [profile("Black"), profile("White")] });
  const renameButton = (name: string) => within(row(name)).getByTitle("Rename");

  it.each([
    {
      what: "Copy keeps it while the row waits",
      steps: () => fireEvent.click(within(row("Mine")).getByTitle("Copy profile")),
      after: null,
      focused: () => within(row("Mine")).getByTitle("Copy profile"),
    },
    {
      what: "Rename hands it to the name field",
      steps: () => fireEvent.click(renameButton("Mine")),
      after: null,
      focused: () => screen.getByLabelText("New name for Mine"),
    },
    {
      what: "Save hands it to the renamed row's Rename",
      steps: () => {
        fireEvent.click(renameButton("Mine"));
        fireEvent.input(screen.getByLabelText("New name for Mine"), { target: { value: "Ashen" } });
        fireEvent.keyDown(screen.getByLabelText("New name for Mine"), { key: "Enter" });
      },
      after: renamedOv,
      focused: () => renameButton("Ashen"),
    },
    {
      what: "Cancel hands it back to Rename",
      steps: () => {
        fireEvent.click(renameButton("Mine"));
        const cancel = screen.getByRole("button", { name: "Cancel" });
        cancel.focus();
        fireEvent.click(cancel);
      },
      after: null,
      focused: () => renameButton("Mine"),
    },
    {
      what: "Escape in the name field cancels as Cancel does, the name unchanged",
      steps: () => {
        fireEvent.click(renameButton("Mine"));
        fireEvent.input(screen.getByLabelText("New name for Mine"), { target: { value: "Ashen" } });
        fireEvent.keyDown(screen.getByLabelText("New name for Mine"), { key: "Escape" });
      },
      after: null,
      focused: () => renameButton("Mine"),
    },
    {
      what: "a deleted row hands it to the row now in its place",
      steps: async () => {
        fireEvent.click(within(row("Mine")).getByTitle("Delete"));
        await flush();
        const confirm = within(document.querySelector("dialog")!).getByRole("button", { name: "Delete" });
        confirm.focus();
        fireEvent.click(confirm);
      },
      after: deletedOv,
      focused: () => screen.getByRole("button", { name: "White" }),
    },
  ])("$what", async ({ steps, after, focused }) => {
    launcher();
    const p = props();
    const view = await show(p);
    // A pressed control has the focus when its action starts.
    const press = (e: Event) => (e.target as HTMLElement).closest("button")?.focus();
    document.addEventListener("click", press, { capture: true });
    p.onRefresh = vi.fn(async () => {
      if (after) view.rerender(<ProfilesView {...p} ov={after} />);
    });
    view.rerender(<ProfilesView {...p} />);
    within(row("Mine")).getByTitle("Copy profile").focus();
    await steps();
    await flush();
    document.removeEventListener("click", press, { capture: true });
    expect(document.activeElement).toBe(focused());
  });
});

describe("deleting", () => {
  it("asks first, deletes, refreshes and closes; a failure keeps the dialog open", async () => {
    const fake = launcher({ delete_profile: new Failure("Mine is running. Close the game first.") });
    await show(props());
    fireEvent.click(within(row("Mine")).getByTitle("Delete"));
    await flush();
    const dialog = document.querySelector("dialog")!;
    expect(dialog.open).toBe(true);
    expect(within(dialog).getByText("Delete Mine?")).toBeTruthy();
    expect(within(dialog).getByText("Deletes this profile's mods, saves, and settings. This cannot be undone.")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await flush();
    expect(dialog.open).toBe(true);
    expect(badToasts()).toEqual(["Mine is running. Close the game first."]);

    fake.answer("delete_profile", null);
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await flush();
    expect(fake.callsOf("delete_profile")).toEqual([{ name: "Mine" }, { name: "Mine" }]);
    expect(log.at(-1)).toBe("refresh");
    expect(dialog.open).toBe(false);
  });

  it("Cancel closes the dialog without a call", async () => {
    const fake = launcher();
    await show(props());
    fireEvent.click(within(row("Mine")).getByTitle("Delete"));
    await flush();
    const dialog = document.querySelector("dialog")!;
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await flush();
    expect(dialog.open).toBe(false);
    expect(commands(fake)).toEqual([]);
  });
});

describe("game data folder", () => {
  const withData = () =>
    overview({ profiles: [profile("Black"), profile("White"), profile("Mine", { dataRoot: "/srv/orvex-data" })] });

  it("shows Default or the folder; Use default needs a folder", async () => {
    launcher();
    await show(props({ ov: withData() }));
    expect(within(row("Black")).getByText("Default").classList.contains("faint")).toBe(true);
    expect((within(row("Black")).getByRole("button", { name: "Use default game data folder for Black" }) as HTMLButtonElement).disabled).toBe(true);
    expect(within(row("Mine")).getByTitle("/srv/orvex-data").textContent).toBe("/srv/orvex-data");
    expect((within(row("Mine")).getByRole("button", { name: "Use default game data folder for Mine" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it.each([
    { what: "Use default", click: "Use default game data folder for Mine", dialog: null, args: [{ name: "Mine", path: "" }] },
    { what: "Choose... a folder", click: "Choose game data folder for Mine", dialog: "/mnt/games", args: [{ name: "Mine", path: "/mnt/games" }] },
    { what: "Choose... cancelled", click: "Choose game data folder for Mine", dialog: null, args: [] },
  ])("$what", async ({ click, dialog, args }) => {
    const fake = launcher({ "plugin:dialog|open": dialog });
    await show(props({ ov: withData() }));
    fireEvent.click(within(row("Mine")).getByRole("button", { name: click }));
    await flush();
    if (click.startsWith("Choose")) {
      expect(fake.callsOf("plugin:dialog|open")).toEqual([
        { options: { title: "Game data folder", directory: true, multiple: false, filters: [] } },
      ]);
    }
    expect(fake.callsOf("set_profile_data_root")).toEqual(args);
    expect(log).toEqual(args.length ? ["refresh"] : []);
  });

  it("Choose..., Move... and Use default are disabled while its game runs", async () => {
    launcher();
    await show(props({ ov: { ...withData(), running: ["Mine"] } }));
    for (const name of ["Choose game data folder for Mine", "Move game data of Mine", "Use default game data folder for Mine"]) {
      expect((within(row("Mine")).getByRole("button", { name }) as HTMLButtonElement).disabled).toBe(true);
    }
  });

  it("Move... asks for a folder, confirms, moves, toasts the launcher's message, then refreshes", async () => {
    const fake = launcher();
    await show(props());
    fireEvent.click(within(row("Mine")).getByRole("button", { name: "Move game data of Mine" }));
    await flush();
    expect(fake.callsOf("plugin:dialog|open")).toEqual([
      { options: { title: "Move game data to", directory: true, multiple: false, filters: [] } },
    ]);
    expect(within(row("Mine")).getByText("Move game data to /mnt/games?").getAttribute("title")).toBe("/mnt/games");
    expect(commands(fake)).toEqual(["plugin:dialog|open"]);

    const held = fake.hold("move_profile_data");
    fireEvent.click(within(row("Mine")).getByRole("button", { name: "Move" }));
    await flush();
    expect(within(row("Mine")).getByText("Moving...")).toBeTruthy();
    for (const name of ["Choose game data folder for Mine", "Move game data of Mine", "Use default game data folder for Mine"]) {
      expect((within(row("Mine")).getByRole("button", { name }) as HTMLButtonElement).disabled).toBe(true);
    }
    expect((within(row("Black")).getByRole("button", { name: "Move game data of Black" }) as HTMLButtonElement).disabled).toBe(false);
    await held.release("The data is now at /mnt/games. The old copy at /data stays: other profiles use it.");
    await flush();
    expect(fake.callsOf("move_profile_data")).toEqual([{ name: "Mine", to: "/mnt/games" }]);
    expect(log).toEqual(["toast The data is now at /mnt/games. The old copy at /data stays: other profiles use it.", "refresh"]);
    expect(within(row("Mine")).queryByText("Moving...")).toBeNull();
  });

  it.each([
    { what: "Cancel on the confirmation", dialog: "/mnt/games", cancel: true },
    { what: "a cancelled folder dialog", dialog: null, cancel: false },
  ])("$what sends nothing", async ({ dialog, cancel }) => {
    const fake = launcher({ "plugin:dialog|open": dialog });
    await show(props());
    fireEvent.click(within(row("Mine")).getByRole("button", { name: "Move game data of Mine" }));
    await flush();
    if (cancel) fireEvent.click(within(row("Mine")).getByRole("button", { name: "Cancel" }));
    await flush();
    expect(within(row("Mine")).queryByText(/^Move game data to/)).toBeNull();
    expect(commands(fake)).toEqual(["plugin:dialog|open"]);
  });

  it("a failed move toasts and clears the moving mark", async () => {
    launcher({ move_profile_data: new Failure("The new folder is not empty.") });
    await show(props());
    fireEvent.click(within(row("Mine")).getByRole("button", { name: "Move game data of Mine" }));
    await flush();
    fireEvent.click(within(row("Mine")).getByRole("button", { name: "Move" }));
    await flush();
    expect(badToasts()).toEqual(["The new folder is not empty."]);
    expect(log).toEqual(["toast The new folder is not empty."]);
    expect(within(row("Mine")).getByText("Default")).toBeTruthy();
    expect((within(row("Mine")).getByRole("button", { name: "Move game data of Mine" }) as HTMLButtonElement).disabled).toBe(false);
  });
});
