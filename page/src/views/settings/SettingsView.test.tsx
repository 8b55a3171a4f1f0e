import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen, within } from "@testing-library/preact";
import { FakeLauncher, Failure, settle, type Answer } from "../../../test/fake";
import { currentToasts } from "../../lib/toast";
import type { Overview, RomView, SettingsView as Settings } from "../../lib/types";
import { FOLLOWS_GAME_KEY, THEME_KEY, initTheme, resetTheme } from "../../theme/theme";
import { SettingsView } from "./SettingsView";

const mode = vi.hoisted(() => ({ mobile: false }));
vi.mock("../../lib/labels", async (original) => ({
  ...(await original<typeof import("../../lib/labels")>()),
  get mobile() {
    return mode.mobile;
  },
}));

const ov: Overview = {
  profiles: [],
  installed: [],
  localBuild: null,
  localOk: false,
  running: [],
  launcherVersion: "0.2.9",
  root: "/home/u/.local/share/orvex",
};

const rom = (path: string, more: Partial<RomView> = {}): RomView => ({
  path,
  game: "black",
  language: "English",
  status: "verified",
  name: "Kelvari Black (Europe)",
  inUse: false,
  ...more,
});

const SETTINGS: Settings = { repo: "Project-Dunel/orvex", tokenSet: false, indexUrl: "", localBuild: null };

const texts = () => currentToasts().map((t) => (t.bad ? `bad: ${t.text}` : t.text));
const button = (name: string | RegExp) => screen.getByRole("button", { name }) as HTMLButtonElement;
const field = (label: string | RegExp) => screen.getByLabelText(label) as HTMLInputElement;
const rowOf = (file: string) => screen.getByTitle(new RegExp(`${file}$`)).closest("li") as HTMLElement;

let fake: FakeLauncher;
let refresh: ReturnType<typeof vi.fn<() => Promise<void>>>;

function launcher(answers: Record<string, Answer> = {}) {
  fake = new FakeLauncher({
    get_auto_update: true,
    get_pre_releases: false,
    get_settings: SETTINGS,
    rom_library: [],
    set_auto_update: null,
    set_pre_releases: null,
    open_folder: null,
    ...answers,
  });
  return fake;
}

async function show(answers: Record<string, Answer> = {}) {
  if (!fake || Object.keys(answers).length > 0) launcher(answers);
  refresh = vi.fn(async (): Promise<void> => {
    fake.calls.push({ cmd: "(refresh)", args: {} });
  });
  const view = render(<SettingsView ov={ov} onRefresh={refresh} />);
  await settle();
  return view;
}

beforeEach(() => {
  mode.mobile = false;
  resetTheme();
  launcher();
});
afterEach(() => {
  vi.unstubAllGlobals();
});

describe("creation", () => {
  test("asks for the switches, the settings and the list at once, then listens for drops", async () => {
    await show();
    expect(fake.commands()).toEqual(["get_auto_update", "get_pre_releases", "get_settings", "rom_library"]);
    expect(fake.listening()).toEqual(["drag-enter", "drag-leave", "drag-drop"]);
    expect(field("Release repository").value).toBe("Project-Dunel/orvex");
    expect(field("Local build folder").value).toBe("");
    expect(field("GitHub token").value).toBe("");
    expect(screen.getByText("Launcher 0.2.9")).toBeTruthy();
  });

  test.each([
    { auto: true, pre: false, want: [true, false] },
    { auto: false, pre: true, want: [false, true] },
    { auto: new Failure("Could not read"), pre: new Failure("Could not read"), want: [true, false] },
  ])("the update boxes from get_auto_update $auto and get_pre_releases $pre", async ({ auto, pre, want }) => {
    await show({ get_auto_update: auto, get_pre_releases: pre });
    const boxes = [field("Update on startup"), field("Show pre-releases in Versions")];
    expect(boxes.map((b) => b.checked)).toEqual(want);
    expect(texts()).toEqual([]);
  });

  test("the fields from get_settings, with a saved token", async () => {
    await show({
      get_settings: { repo: "me/fork", tokenSet: true, indexUrl: "https://example.org/index.json", localBuild: "/src/orvex" },
    });
    expect(field("Release repository").value).toBe("me/fork");
    expect(field("Mod index URL").value).toBe("https://example.org/index.json");
    expect(field("Local build folder").value).toBe("/src/orvex");
    expect(field("GitHub token (saved)").type).toBe("password");
    expect(field("Remove saved token").checked).toBe(false);
  });

  test("failures of rom_library and get_settings are shown; Save waits for settings it can keep", async () => {
    await show({ rom_library: new Failure("Could not save the settings: disk full"), get_settings: new Failure("nope") });
    expect(texts()).toEqual(["bad: nope", "bad: Could not save the settings: disk full"]);
    expect(button("Save").disabled).toBe(true);
    expect(screen.getByText(/^No ROMs yet\./)).toBeTruthy();
  });

  test("the theme picker shows the stored choice and applies a new one", async () => {
    localStorage.setItem(THEME_KEY, "light");
    localStorage.setItem(FOLLOWS_GAME_KEY, "0");
    initTheme();
    await show();
    const picker = field("Theme") as unknown as HTMLSelectElement;
    expect([...picker.options].map((o) => o.text)).toEqual([
      "Follow game",
      "Nocthorn (night)",
      "Solvane (day)",
      "Follow system",
    ]);
    expect(picker.value).toBe("light");
    fireEvent.change(picker, { target: { value: "dark" } });
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect([localStorage.getItem(THEME_KEY), localStorage.getItem(FOLLOWS_GAME_KEY)]).toEqual(["dark", "0"]);
  });
});

describe("cartridge rows", () => {
  const cases: {
    entry: Partial<RomView>;
    title: string;
    badge: string;
    style: string;
    tip: string | null;
    locate: boolean;
  }[] = [
    { entry: { status: "verified" }, title: "Kelvari Black", badge: "Verified", style: "ok", tip: "Kelvari Black (Europe)", locate: false },
    { entry: { status: "verified", name: null }, title: "Kelvari Black", badge: "Verified", style: "ok", tip: null, locate: false },
    {
      entry: { status: "modified", game: "white", name: null },
      title: "Kelvari White",
      badge: "Modified",
      style: "bad",
      tip: "Not a known dump (a hack, a translation or another revision). It plays, but some things may not work.",
      locate: false,
    },
    {
      entry: { status: "damaged", game: null },
      title: "Unknown game",
      badge: "Damaged",
      style: "bad",
      tip: "Damaged or trimmed dump. Dump the cartridge again.",
      locate: false,
    },
    {
      entry: { status: "unsupported", language: "Japanese" },
      title: "Kelvari Black",
      badge: "Unsupported",
      style: "bad",
      tip: "orvex does not play this language yet.",
      locate: false,
    },
    { entry: { status: "missing" }, title: "Kelvari Black", badge: "Missing", style: "bad", tip: null, locate: true },
  ];
  test.each(cases)("$badge: $title", async ({ entry, title, badge, style, tip, locate }) => {
    await show({ rom_library: [rom("/roms/dir\\game.nds", entry)] });
    const row = rowOf("game.nds");
    expect(within(row).getByText(title)).toBeTruthy();
    expect(within(row).getByText("game.nds").getAttribute("title")).toBe("/roms/dir\\game.nds");
    const status = within(row).getByText(badge);
    expect(status.className).toBe(`badge ${style}`);
    expect(status.getAttribute("title")).toBe(tip);
    expect(within(row).queryByRole("button", { name: "Locate game.nds" }) !== null).toBe(locate);
    expect(within(row).getByRole("button", { name: "Remove game.nds from list" })).toBeTruthy();
    expect(row.querySelector(".cart")!.className).toBe(`cart ${entry.game === undefined ? "black" : entry.game ?? "none"}`);
  });

  test("language and In use badges, in the launcher's order", async () => {
    await show({
      rom_library: [
        rom("/r/b.nds", { inUse: true }),
        rom("/r/w.nds", { game: "white", language: "French", name: "Kelvari White (France)" }),
      ],
    });
    const rows = screen.getAllByRole("listitem");
    expect(rows.map((r) => r.querySelector(".sub")!.textContent)).toEqual(["b.nds", "w.nds"]);
    expect(within(rows[0]).getByText("In use").className).toBe("badge accent");
    expect(within(rows[0]).getByText("English")).toBeTruthy();
    expect(within(rows[1]).queryByText("In use")).toBeNull();
    expect(within(rows[1]).getByText("French")).toBeTruthy();
  });
});

describe("adding", () => {
  const cases: { answer: Answer; toasts: string[]; rows: number }[] = [
    { answer: { library: [rom("/a.nds")], added: 1, refused: [] }, toasts: ["ROM added."], rows: 1 },
    {
      answer: { library: [rom("/a.nds"), rom("/b.nds"), rom("/c.nds")], added: 3, refused: [] },
      toasts: ["3 ROMs added."],
      rows: 3,
    },
    { answer: { library: [], added: 0, refused: [] }, toasts: [], rows: 0 },
    {
      answer: {
        library: [rom("/a.nds"), rom("/b.nds")],
        added: 2,
        refused: ["/c.nds: the same dump is already in the list"],
      },
      toasts: ["bad: /c.nds: the same dump is already in the list"],
      rows: 2,
    },
    {
      answer: {
        library: [],
        added: 0,
        refused: ["/x.nds: That file is not Kelvari Black or White.", "/y.nds: unexpected end of file"],
      },
      toasts: ["bad: /x.nds: That file is not Kelvari Black or White.\n/y.nds: unexpected end of file"],
      rows: 0,
    },
    { answer: new Failure("Could not save the settings: disk full"), toasts: ["bad: Could not save the settings: disk full"], rows: 0 },
  ];

  test.each(cases)("add_roms answering %#", async ({ answer, toasts, rows }) => {
    await show({ add_roms: answer, "plugin:dialog|open": ["/a.nds", "/b.nds", "/c.nds"] });
    fireEvent.click(button("Add ROMs"));
    await settle();
    expect(fake.callsOf("add_roms")).toEqual([{ paths: ["/a.nds", "/b.nds", "/c.nds"] }]);
    expect(texts()).toEqual(toasts);
    expect(screen.queryAllByRole("listitem").filter((li) => !li.classList.contains("empty"))).toHaveLength(rows);
  });

  test.each([
    {
      button: "Add ROMs",
      options: { title: "Add ROMs", multiple: true, filters: [{ name: "DS ROM", extensions: ["nds"] }] },
      picked: ["/roms/a.nds"],
      paths: ["/roms/a.nds"],
    },
    { button: "Add folder", options: { title: "Select ROM folder", directory: true, multiple: false }, picked: "/roms", paths: ["/roms"] },
  ])("$button opens the native dialog and adds what was picked", async ({ button: name, options, picked, paths }) => {
    await show({ "plugin:dialog|open": picked, add_roms: { library: [], added: 0, refused: [] } });
    fireEvent.click(button(name));
    await settle();
    expect(fake.callsOf("plugin:dialog|open")).toEqual([{ options }]);
    expect(fake.callsOf("add_roms")).toEqual([{ paths }]);
  });

  test.each(["Add ROMs", "Add folder"])("%s cancelled adds nothing", async (name) => {
    await show({ "plugin:dialog|open": null });
    fireEvent.click(button(name));
    await settle();
    expect(fake.commands()).not.toContain("add_roms");
  });

  test.each([
    { answer: { library: [rom("/a.nds")], added: 1, refused: [] } as Answer, outcome: "success" },
    { answer: new Failure("boom") as Answer, outcome: "failure" },
  ])("while verifying both add buttons are disabled, and enabled again after $outcome", async ({ answer }) => {
    await show({ "plugin:dialog|open": ["/a.nds"] });
    const held = fake.hold("add_roms");
    fireEvent.click(button("Add ROMs"));
    await settle();
    expect(button("Verifying").disabled).toBe(true);
    expect(button("Add folder").disabled).toBe(true);
    await held.release(answer);
    await settle();
    expect(button("Add ROMs").disabled).toBe(false);
    expect(button("Add folder").disabled).toBe(false);
  });

  test.each([
    { what: "cancelled", answer: null as Answer, toasts: [] },
    { what: "failing", answer: new Failure("No file chooser") as Answer, toasts: ["bad: No file chooser"] },
  ])("the add buttons wait while the dialog is open, and come back with it $what", async ({ answer, toasts }) => {
    await show();
    const held = fake.hold("plugin:dialog|open");
    fireEvent.click(button("Add folder"));
    await settle();
    expect([button("Add ROMs").disabled, button("Add folder").disabled]).toEqual([true, true]);
    await held.release(answer);
    await settle();
    expect([button("Add ROMs").disabled, button("Add folder").disabled]).toEqual([false, false]);
    expect(texts()).toEqual(toasts);
  });
});

describe("files dropped on the window", () => {
  const roms = () => screen.getByText("ROMs").nextElementSibling as HTMLElement;

  test("entering marks the list, leaving clears it, dropping adds the paths", async () => {
    await show({ add_roms: { library: [rom("/d/a.nds"), rom("/d/b.nds")], added: 2, refused: [] } });
    await fake.emit("drag-enter", { paths: ["/d/a.nds"], position: { x: 10, y: 20 } });
    expect(roms().classList.contains("dropping")).toBe(true);
    await fake.emit("drag-leave", null);
    expect(roms().classList.contains("dropping")).toBe(false);
    await fake.emit("drag-enter", { paths: ["/d/a.nds", "/d"], position: { x: 10, y: 20 } });
    await fake.emit("drag-drop", { paths: ["/d/a.nds", "/d"], position: { x: 12, y: 22 } });
    await settle();
    expect(roms().classList.contains("dropping")).toBe(false);
    expect(fake.callsOf("add_roms")).toEqual([{ paths: ["/d/a.nds", "/d"] }]);
    expect(texts()).toEqual(["2 ROMs added."]);
  });

  test("a drop without paths (none of them UTF-8) adds nothing", async () => {
    await show();
    await fake.emit("drag-drop", { paths: [], position: { x: 0, y: 0 } });
    await settle();
    expect(fake.commands()).not.toContain("add_roms");
  });

  test("leaving the view stops listening", async () => {
    const view = await show({ add_roms: { library: [], added: 0, refused: [] } });
    view.unmount();
    await settle();
    expect(fake.listening()).toEqual([]);
    expect(fake.callsOf("plugin:event|unlisten")).toHaveLength(3);
  });
});

describe("locating and removing", () => {
  test("Locate picks the file elsewhere and takes the new list", async () => {
    await show({
      rom_library: [rom("/old/game.nds", { status: "missing" })],
      "plugin:dialog|open": "/new/game.nds",
      locate_rom: [rom("/new/game.nds", { status: "verified" })],
    });
    fireEvent.click(within(rowOf("game.nds")).getByRole("button", { name: "Locate game.nds" }));
    await settle();
    expect(fake.callsOf("plugin:dialog|open")).toEqual([
      { options: { title: "Locate game.nds", multiple: false, filters: [{ name: "DS ROM", extensions: ["nds"] }] } },
    ]);
    expect(fake.callsOf("locate_rom")).toEqual([{ path: "/old/game.nds", to: "/new/game.nds" }]);
    expect(within(rowOf("game.nds")).getByText("Verified")).toBeTruthy();
    expect(within(rowOf("game.nds")).queryByRole("button", { name: "Locate game.nds" })).toBeNull();
  });

  test.each([
    { picked: null, failure: null, calls: 0, toasts: [] as string[] },
    { picked: "/new/x.nds", failure: "/new/x.nds: That file is not Kelvari Black or White.", calls: 1, toasts: ["bad: /new/x.nds: That file is not Kelvari Black or White."] },
  ])("Locate with $picked keeps the row", async ({ picked, failure, calls, toasts }) => {
    await show({
      rom_library: [rom("/old/game.nds", { status: "missing" })],
      "plugin:dialog|open": picked,
      locate_rom: failure === null ? [] : new Failure(failure),
    });
    fireEvent.click(button("Locate game.nds"));
    await settle();
    expect(fake.callsOf("locate_rom")).toHaveLength(calls);
    expect(texts()).toEqual(toasts);
    expect(within(rowOf("game.nds")).getByText("Missing")).toBeTruthy();
  });

  test("removing asks nothing, disables the row's button meanwhile, and the last one leaves the empty text", async () => {
    await show({ rom_library: [rom("/r/a.nds")] });
    const held = fake.hold("remove_rom");
    fireEvent.click(button("Remove a.nds from list"));
    await settle();
    expect(fake.callsOf("remove_rom")).toEqual([{ path: "/r/a.nds" }]);
    expect(button("Remove a.nds from list").disabled).toBe(true);
    await held.release([]);
    await settle();
    expect(screen.getByText("No ROMs yet. Add your own dumps of Kelvari Black or White, or drop them here.")).toBeTruthy();
  });

  test("a failed removal keeps the row and enables its button again", async () => {
    await show({ rom_library: [rom("/r/a.nds")], remove_rom: new Failure("Could not give the ROM to the game: denied") });
    fireEvent.click(button("Remove a.nds from list"));
    await settle();
    expect(texts()).toEqual(["bad: Could not give the ROM to the game: denied"]);
    expect(button("Remove a.nds from list").disabled).toBe(false);
  });
});

describe("saving the download settings", () => {
  type Case = {
    name: string;
    tokenSet: boolean;
    typed?: Partial<Record<"repo" | "token" | "local" | "index", string>>;
    remove?: boolean;
    sent: Record<string, unknown>;
  };
  const stored = { repo: "me/fork", indexUrl: "", localBuild: "/src/orvex" };
  const cases: Case[] = [
    { name: "nothing changed keeps the token", tokenSet: true, sent: { repo: "me/fork", token: null, indexUrl: "", localBuild: "/src/orvex" } },
    { name: "a typed token replaces it", tokenSet: false, typed: { token: "ghp_x" }, sent: { repo: "me/fork", token: "ghp_x", indexUrl: "", localBuild: "/src/orvex" } },
    { name: "the remove box sends an empty token", tokenSet: true, remove: true, sent: { repo: "me/fork", token: "", indexUrl: "", localBuild: "/src/orvex" } },
    { name: "the remove box wins over a typed token", tokenSet: true, remove: true, typed: { token: "ghp_y" }, sent: { repo: "me/fork", token: "", indexUrl: "", localBuild: "/src/orvex" } },
    {
      name: "a cleared local build is none",
      tokenSet: false,
      typed: { local: "", repo: "", index: " https://e.org/i.json " },
      sent: { repo: "", token: null, indexUrl: " https://e.org/i.json ", localBuild: null },
    },
  ];
  test.each(cases)("$name", async ({ tokenSet, typed = {}, remove, sent }) => {
    await show({
      get_settings: { ...stored, tokenSet },
      save_settings: { ...stored, tokenSet: remove ? false : tokenSet || !!typed.token },
    });
    const labels = { repo: "Release repository", token: /^GitHub token/, local: "Local build folder", index: "Mod index URL" };
    for (const [key, value] of Object.entries(typed)) {
      fireEvent.input(field(labels[key as keyof typeof labels]), { target: { value } });
    }
    if (remove) fireEvent.click(field("Remove saved token"));
    fireEvent.click(button("Save"));
    await settle();
    expect(fake.callsOf("save_settings")).toEqual([sent]);
    expect(fake.commands().slice(-2)).toEqual(["save_settings", "(refresh)"]);
    expect(texts()).toEqual(["Saved."]);
    expect(field(/^GitHub token/).value).toBe("");
    const wantSaved = !remove && (tokenSet || !!typed.token);
    expect(screen.queryByLabelText("Remove saved token") !== null).toBe(wantSaved);
    expect(screen.getByText(/^GitHub token/).textContent).toBe(wantSaved ? "GitHub token (saved)" : "GitHub token");
    if (wantSaved) expect(field("Remove saved token").checked).toBe(false);
    // The other fields keep what the user typed.
    if (typed.index !== undefined) expect(field("Mod index URL").value).toBe(typed.index);
  });

  test("a failed save keeps the texts, shows the launcher's text and enables Save again", async () => {
    await show({ save_settings: new Failure("Could not save the settings: read-only file system") });
    const held = fake.hold("save_settings");
    fireEvent.input(field("GitHub token"), { target: { value: "ghp_z" } });
    fireEvent.input(field("Release repository"), { target: { value: "other/repo" } });
    fireEvent.click(button("Save"));
    await settle();
    expect(button("Save").disabled).toBe(true);
    await held.release(new Failure("Could not save the settings: read-only file system"));
    await settle();
    expect(button("Save").disabled).toBe(false);
    expect(texts()).toEqual(["bad: Could not save the settings: read-only file system"]);
    expect([field("GitHub token").value, field("Release repository").value]).toEqual(["ghp_z", "other/repo"]);
    expect(refresh).not.toHaveBeenCalled();
  });

  test("Choose puts the picked folder in the field without saving", async () => {
    await show({ "plugin:dialog|open": "/home/u/orvex-build" });
    fireEvent.click(button("Choose"));
    await settle();
    expect(fake.callsOf("plugin:dialog|open")).toEqual([
      { options: { title: "Select local build folder", directory: true, multiple: false } },
    ]);
    expect(field("Local build folder").value).toBe("/home/u/orvex-build");
    expect(fake.commands()).not.toContain("save_settings");
  });

  test.each([
    { answer: null as Answer, toasts: [] as string[] },
    { answer: new Failure("Could not open /data: no file manager"), toasts: ["bad: Could not open /data: no file manager"] },
  ])("Open orvex folder shows the data root, disabled until it answers $answer", async ({ answer, toasts }) => {
    await show();
    const held = fake.hold("open_folder");
    fireEvent.click(button("Open orvex folder"));
    await settle();
    expect(fake.callsOf("open_folder")).toEqual([{ what: "root", profile: null }]);
    expect(button("Open orvex folder").disabled).toBe(true);
    await held.release(answer);
    await settle();
    expect(button("Open orvex folder").disabled).toBe(false);
    expect(texts()).toEqual(toasts);
  });
});

describe("updates", () => {
  test.each([
    { answer: null as Answer, line: "Up to date", toasts: ["Launcher is up to date."] },
    {
      answer: new Failure("The update server answered 500."),
      line: "Could not check for updates: The update server answered 500.",
      toasts: ["bad: Could not check for updates: The update server answered 500."],
    },
  ])("Check now ends with $line", async ({ answer, line, toasts }) => {
    await show();
    const held = fake.hold("plugin:updater|check");
    fireEvent.click(button("Check now"));
    await settle();
    expect(screen.getByText("Checking for updates")).toBeTruthy();
    expect(button("Check now").disabled).toBe(true);
    await held.release(answer);
    await settle();
    expect(screen.getByText(line)).toBeTruthy();
    expect(button("Check now").disabled).toBe(false);
    expect(texts()).toEqual(toasts);
  });

  test.each([
    { box: "Update on startup", cmd: "set_auto_update", on: false },
    { box: "Show pre-releases in Versions", cmd: "set_pre_releases", on: true },
  ])("$box calls $cmd", async ({ box, cmd, on }) => {
    await show();
    fireEvent.click(field(box));
    await settle();
    expect(fake.callsOf(cmd)).toEqual([{ on }]);
    expect(field(box).checked).toBe(on);
  });

  test("a failed switch keeps the click and says why", async () => {
    await show({ set_auto_update: new Failure("Could not save the settings: denied") });
    fireEvent.click(field("Update on startup"));
    await settle();
    expect(field("Update on startup").checked).toBe(false);
    expect(texts()).toEqual(["bad: Could not save the settings: denied"]);
  });
});

describe("late answers", () => {
  test("the list asked for at creation does not undo a removal that answered first", async () => {
    launcher({ remove_rom: [rom("/r/b.nds")] });
    const held = fake.hold("rom_library");
    // A drop's list arrives first, then a removal's, then the slow rom_library.
    fake.answer("add_roms", { library: [rom("/r/a.nds"), rom("/r/b.nds")], added: 2, refused: [] });
    await show();
    await fake.emit("drag-drop", { paths: ["/r/a.nds", "/r/b.nds"], position: { x: 0, y: 0 } });
    await settle();
    fireEvent.click(within(rowOf("a.nds")).getByRole("button", { name: "Remove a.nds from list" }));
    await settle();
    await held.release([rom("/r/a.nds"), rom("/r/b.nds")]);
    await settle();
    expect(screen.getAllByRole("listitem").map((li) => li.querySelector(".sub")!.textContent)).toEqual(["b.nds"]);
  });

  test("a switch clicked before its first answer keeps the click", async () => {
    launcher();
    const held = fake.hold("get_auto_update");
    await show();
    fireEvent.click(field("Update on startup"));
    await held.release(true);
    await settle();
    expect(field("Update on startup").checked).toBe(false);
  });

  test("Check now shows its toast also when the view went away before the answer", async () => {
    const view = await show();
    const held = fake.hold("plugin:updater|check");
    fireEvent.click(button("Check now"));
    await settle();
    view.unmount();
    await held.release(null);
    await settle();
    expect(texts()).toEqual(["Launcher is up to date."]);
  });

  test("answers for a view that went away show nothing", async () => {
    launcher({ "plugin:dialog|open": ["/a.nds"] });
    const held = fake.hold("add_roms");
    const view = await show();
    fireEvent.click(button("Add ROMs"));
    await settle();
    view.unmount();
    await held.release({ library: [rom("/a.nds")], added: 1, refused: [] });
    await settle();
    expect(texts()).toEqual([]);
  });
});

describe("focus", () => {
  // The pressed control is disabled while its action runs, or its row goes.
  test.each([
    { name: "Save", hold: "save_settings", answer: { ...SETTINGS }, focused: () => button("Save") },
    { name: "Add ROMs", hold: "add_roms", answer: { library: [rom("/a.nds")], added: 1, refused: [] }, focused: () => button("Add ROMs") },
    { name: "Check now", hold: "plugin:updater|check", answer: null, focused: () => button("Check now") },
    {
      name: "Remove from list",
      hold: "remove_rom",
      answer: [rom("/b.nds")],
      focused: () => within(rowOf("b.nds")).getByRole("button", { name: "Remove b.nds from list" }),
    },
    // The list left without a control: the view's next one.
    { name: "Remove from list on the last image", hold: "remove_rom", answer: [], focused: () => button("Add folder") },
  ])("$name keeps it, or hands it to the row now in its place", async ({ name, hold, answer, focused }) => {
    await show({ rom_library: [rom("/a.nds"), rom("/b.nds")], "plugin:dialog|open": ["/a.nds"], save_settings: SETTINGS });
    const pressed = name.startsWith("Remove from list") ? within(rowOf("a.nds")).getByRole("button", { name: "Remove a.nds from list" }) : button(name);
    pressed.focus();
    const held = fake.hold(hold);
    fireEvent.click(pressed);
    await settle();
    await held.release(answer);
    await settle();
    expect(document.activeElement).toBe(focused());
  });
});

describe("mobile mode", () => {
  test("has no Add folder button and no Downloads section", async () => {
    mode.mobile = true;
    await show();
    expect(screen.queryByRole("button", { name: "Add folder" })).toBeNull();
    expect(screen.queryByText("Downloads")).toBeNull();
    expect(screen.queryByLabelText("Release repository")).toBeNull();
    expect(button("Add ROMs")).toBeTruthy();
    expect(screen.getByText("Updates")).toBeTruthy();
  });
});
