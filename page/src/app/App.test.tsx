import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/preact";
import { render as renderNow } from "preact";
import { Failure, FakeLauncher, settle, type Answer } from "../../test/fake";
import { profile } from "../../test/records";
import bootSource from "../../public/theme-boot.js?raw";
import { releaseList, saves } from "../lib/data";
import { beginInstall } from "../lib/installs";
import { currentToasts, toast } from "../lib/toast";
import type { Overview, Profile } from "../lib/types";
import type { PlayProps } from "../lib/view-props";
import { resetNavigation } from "../nav/navigation";
import { App, PROFILE_KEY } from "./App";
import { releaseRow } from "../views/versions/ReleaseRow";
import { mountNotices } from "./notices";

// The Play view stands in with a hook to the callbacks the frame gives it.
const play = vi.hoisted(() => ({ props: null as PlayProps | null }));
vi.mock("../views/play/PlayView", () => ({
  PlayView: (props: PlayProps) => {
    play.props = props;
    return <h1>Play</h1>;
  },
}));


const OV: Overview = {
  profiles: [profile("Black"), profile("White"), profile("Custom", { game: "white", version: "1.2" })],
  installed: [],
  localBuild: null,
  localOk: false,
  running: [],
  launcherVersion: "0.2.9",
  root: "/data/orvex",
};

function launcher(answers: Record<string, Answer> = {}) {
  return new FakeLauncher({
    overview: OV,
    cover_art: null,
    list_remote: [],
    saves: [],
    rom_library: [],
    old_saves_pending: false,
    import_old_saves: "",
    tidy_saves: [],
    take_pending_join: null,
    play: { version: "1.2" },
    get_auto_update: true,
    "plugin:updater|check": null,
    ...answers,
  });
}

async function start(props: { mobile?: boolean; search?: string } = {}) {
  const view = render(<App mobile={props.mobile ?? false} search={props.search ?? ""} />);
  await settle();
  return view;
}

const pageButtons = () => within(screen.getByRole("navigation", { name: "Pages" })).getAllByRole("button").filter((b) => !b.getAttribute("role"));
const currentPage = () => pageButtons().find((b) => b.getAttribute("aria-current") === "true")?.textContent;
const checkedGame = () => screen.getAllByRole("radio").find((b) => b.getAttribute("aria-checked") === "true")?.textContent;
const heading = () => document.querySelector("main h1")?.textContent;

beforeAll(() => mountNotices());

beforeEach(() => {
  play.props = null;
  resetNavigation();
  document.documentElement.removeAttribute("data-theme");
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("start-up", () => {
  test("the four tasks go out in order, then the subscriptions and the pending invite", async () => {
    const fake = launcher();
    fake.hold("overview");
    await start();
    // The update check's first command is the fourth task's; then the housekeeping
    // goes on (nothing pending, tidy, its own refresh) beside the check.
    const commands = fake.commands();
    expect(commands.slice(0, 4)).toEqual(["overview", "rom_library", "old_saves_pending", "get_auto_update"]);
    expect(commands.filter((c) => !c.startsWith("plugin:updater|") && c !== "get_auto_update")).toEqual([
      "overview", "rom_library", "old_saves_pending", "take_pending_join", "tidy_saves",
    ]);
    const listens = fake.callsOf("plugin:event|listen").map((a) => a.event);
    expect(listens).toEqual(["running-changed", "version-installed", "invite", "pad"]);
    const order = fake.calls.map((c) => (c.cmd === "plugin:event|listen" ? String(c.args.event) : c.cmd));
    expect(order.indexOf("invite")).toBeLessThan(order.indexOf("take_pending_join"));
  });

  test("the first commands leave before the frame is first painted", () => {
    const fake = launcher();
    const mount = document.createElement("div");
    // Mounted the way the module mounts it, outside act(): nothing deferred has run yet.
    renderNow(<App mobile={false} search="" />, mount);
    expect(fake.commands().slice(0, 3)).toEqual(["overview", "rom_library", "old_saves_pending"]);
    renderNow(null, mount);
  });

  test("takes the boot script's answers; what the first view did not take is dropped once it is up", async () => {
    const fake = launcher();
    new Function(bootSource)();
    await start();
    expect(fake.commands().filter((c) => c === "overview" || c === "rom_library")).toEqual(["overview", "rom_library"]);
    await act(async () => {
      await new Promise((r) => setTimeout(r, 50));
    });
    // The stand-in Play view asked no saves: the boot script's answer was not taken.
    await saves("Black");
    expect(fake.callsOf("saves")).toEqual([{ profile: "Black" }, { profile: "Black" }]);
  });

  test("busy until the overview, then the view and the foot", async () => {
    const fake = launcher();
    const overview = fake.hold("overview");
    await start();
    expect(screen.getByRole("main").getAttribute("aria-busy")).toBe("true");
    expect(heading()).toBeUndefined();
    expect(screen.getByText(/^Launcher/).textContent).toBe("Launcher ");
    await overview.release(OV);
    await settle();
    expect(screen.getByRole("main").hasAttribute("aria-busy")).toBe(false);
    expect(heading()).toBe("Play");
    expect(screen.getByText(/^Launcher/).textContent).toBe("Launcher 0.2.9");
  });

  test("a failing overview shows only the error; a failing rom_library changes nothing", async () => {
    launcher({ overview: new Failure("The data root is not readable."), rom_library: new Failure("nope") });
    await start();
    expect(screen.getByRole("alert").textContent).toBe("The data root is not readable.");
    expect(screen.queryByRole("navigation")).toBeNull();
    expect(screen.queryByRole("main")).toBeNull();
    expect(currentToasts()).toEqual([]);
  });

  test.each([
    ["", "Play"],
    ["?page=mods", "Mods"],
    ["?page=settings&x=1", "Settings"],
    ["?page=nope", "Play"],
  ])("page address %j starts on %s", async (search, label) => {
    launcher();
    await start({ search });
    expect(currentPage()).toBe(label);
  });
});

describe("refresh and selection", () => {
  test.each<[string, string | null, Profile[], string, string | null, string]>([
    ["first start", null, OV.profiles, "Black", null, "Black"],
    ["a stored custom profile", "Custom", OV.profiles, "Custom", "Custom", "White"],
    ["a stored profile that is gone", "Gone", OV.profiles, "Black", "Black", "Black"],
    ["a stored White", "White", OV.profiles, "White", "White", "White"],
  ])("%s", async (_, stored, profiles, selected, storedAfter, game) => {
    if (stored !== null) localStorage.setItem(PROFILE_KEY, stored);
    launcher({ overview: { ...OV, profiles } });
    await start();
    expect(play.props?.selected).toBe(selected);
    expect(localStorage.getItem(PROFILE_KEY)).toBe(storedAfter);
    expect(checkedGame()).toBe(game);
  });

  test("blocked storage: Black, and nothing is remembered", async () => {
    localStorage.setItem(PROFILE_KEY, "White");
    vi.spyOn(window, "localStorage", "get").mockImplementation(() => {
      throw new Error("The operation is insecure.");
    });
    launcher();
    await start();
    expect(play.props?.selected).toBe("Black");
    fireEvent.click(screen.getByTitle("Kelvari White"));
    await settle();
    expect(play.props?.selected).toBe("White");
    expect(checkedGame()).toBe("White");
  });

  test("a refresh whose answer no longer lists the selected profile selects Black", async () => {
    localStorage.setItem(PROFILE_KEY, "Custom");
    const fake = launcher();
    await start();
    expect(play.props?.selected).toBe("Custom");
    fake.answer("overview", { ...OV, profiles: OV.profiles.slice(0, 2) });
    await play.props!.onRefresh();
    await settle();
    expect(play.props?.selected).toBe("Black");
    expect(localStorage.getItem(PROFILE_KEY)).toBe("Black");
  });

  test("running-changed refreshes", async () => {
    const fake = launcher();
    await start();
    const before = fake.callsOf("overview").length;
    fake.answer("overview", { ...OV, running: ["White"] });
    await fake.emit("running-changed");
    await settle();
    expect(fake.callsOf("overview").length).toBe(before + 1);
    expect(play.props?.ov.running).toEqual(["White"]);
  });

  test("an unchanged overview keeps the one the view holds; a changed one replaces it", async () => {
    const fake = launcher();
    await start();
    const first = play.props!.ov;
    await fake.emit("running-changed");
    await settle();
    expect(play.props!.ov).toBe(first);
    // A view's own refresh always gives a new overview: it follows a change of its own.
    await play.props!.onRefresh();
    await settle();
    expect(play.props!.ov).not.toBe(first);
    expect(play.props!.ov).toEqual(first);
  });

  test("the theme follows the current profile's game", async () => {
    launcher();
    await start();
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    fireEvent.click(screen.getByTitle("Kelvari White"));
    await settle();
    expect(checkedGame()).toBe("White");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(localStorage.getItem("orvex-launcher.theme")).toBe("dark");
    play.props!.onSelect("Black");
    await settle();
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    // A custom profile playing White lights the White half.
    play.props!.onSelect("Custom");
    await settle();
    expect(checkedGame()).toBe("White");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
  });
});

describe("saves housekeeping", () => {
  test.each<[string, Record<string, Answer>, { toasts: [string, boolean][]; refreshes: number; tidy: boolean }]>([
    ["nothing pending", {}, { toasts: [], refreshes: 1, tidy: true }],
    ["tidied only", { tidy_saves: ["Moved a.sav"] }, { toasts: [["Moved a.sav", false]], refreshes: 2, tidy: true }],
    [
      "imported and tidied",
      { old_saves_pending: true, import_old_saves: "Imported 3 saves.", tidy_saves: ["Moved a.sav", "Moved b.sav"] },
      { toasts: [["Imported 3 saves.", false], ["Moved a.sav", false], ["Moved b.sav", false]], refreshes: 2, tidy: true },
    ],
    ["empty answers show nothing", { old_saves_pending: true, import_old_saves: "", tidy_saves: [] }, { toasts: [], refreshes: 1, tidy: true }],
    [
      "the import fails",
      { old_saves_pending: true, import_old_saves: new Failure("The old saves folder is unreadable.") },
      { toasts: [["The old saves folder is unreadable.", true]], refreshes: 1, tidy: false },
    ],
    ["tidying fails", { tidy_saves: new Failure("The game failed.") }, { toasts: [["The game failed.", true]], refreshes: 1, tidy: true }],
    ["the pending check fails", { old_saves_pending: new Failure("No.") }, { toasts: [["No.", true]], refreshes: 1, tidy: false }],
  ])("%s", async (_, answers, want) => {
    const fake = launcher(answers);
    await start();
    expect(currentToasts().map((t) => [t.text, t.bad])).toEqual(want.toasts);
    expect(fake.callsOf("overview")).toHaveLength(want.refreshes);
    expect(fake.commands().includes("tidy_saves")).toBe(want.tidy);
    expect(screen.queryByText("Importing saves")).toBeNull();
  });

  test("the importing overlay shows while old saves are imported", async () => {
    const fake = launcher({ old_saves_pending: true });
    const imported = fake.hold("import_old_saves");
    await start();
    const overlay = screen.getByText("Importing saves").closest('[role="status"]')!;
    expect(within(overlay as HTMLElement).getByText("Copying saves from your previous orvex install into profiles")).toBeTruthy();
    await imported.release("");
    await settle();
    expect(screen.queryByText("Importing saves")).toBeNull();
  });

  test("version-installed runs it again", async () => {
    const fake = launcher();
    await start();
    await fake.emit("version-installed");
    await settle();
    expect(fake.callsOf("old_saves_pending")).toHaveLength(2);
    expect(fake.callsOf("tidy_saves")).toHaveLength(2);
    // A new version is in the overview even when no save moved.
    expect(fake.callsOf("overview")).toHaveLength(2);
  });
});

const joinDialog = () => document.querySelector<HTMLDialogElement>('dialog[aria-label^="Join game"]')!;
const joinButton = () => within(joinDialog()).getByText("Join") as HTMLButtonElement;

describe("invites", () => {
  test("an invite pending at start opens the join dialog with the selected profile", async () => {
    localStorage.setItem(PROFILE_KEY, "Custom");
    launcher({ take_pending_join: "ABC123" });
    await start();
    expect(joinDialog().open).toBe(true);
    expect(within(joinDialog()).getByRole("heading").textContent).toBe("Join game ABC123");
    const select = within(joinDialog()).getByRole("combobox") as HTMLSelectElement;
    expect(select.value).toBe("Custom");
    // The select cuts a long name with an ellipsis: the whole of it is in the title.
    expect(select.title).toBe("Custom");
    expect([...select.options].map((o) => o.textContent)).toEqual(["Black (Latest)", "White (Latest)", "Custom (1.2)"]);
  });

  test("the invite event takes the pending code, refreshes, then opens the dialog", async () => {
    const fake = launcher();
    await start();
    expect(joinDialog().open).toBe(false);
    const before = fake.commands().length;
    await fake.emit("invite", "XYZ");
    await settle();
    expect(fake.commands().slice(before)).toEqual(["take_pending_join", "overview"]);
    expect(joinDialog().open).toBe(true);
    expect(within(joinDialog()).getByRole("heading").textContent).toBe("Join game XYZ");
  });

  test.each([["take_pending_join"], ["overview"]])("the invite handler stops when %s fails", async (cmd) => {
    const fake = launcher();
    await start();
    fake.answer(cmd, new Failure("broken"));
    await fake.emit("invite", "XYZ");
    await settle();
    expect(joinDialog().open).toBe(false);
  });

  test("Join plays with the code; success closes and refreshes", async () => {
    const fake = launcher({ take_pending_join: "ABC" });
    await start();
    const refreshes = fake.callsOf("overview").length;
    fireEvent.click(joinButton());
    await settle();
    expect(fake.callsOf("play")).toEqual([{ name: "Black", join: "ABC", layout: "classic" }]);
    expect(joinDialog().open).toBe(false);
    expect(fake.callsOf("overview").length).toBe(refreshes + 1);
  });

  test("Join failing keeps the dialog open, a bad toast and the focus on Join; disabled while it runs", async () => {
    const fake = launcher({ take_pending_join: "ABC" });
    const playing = fake.hold("play");
    await start();
    joinButton().focus();
    fireEvent.click(joinButton());
    await settle();
    expect(joinButton().disabled).toBe(true);
    await playing.release(new Failure("The codes do not match."));
    await settle();
    expect(joinDialog().open).toBe(true);
    expect(joinButton().disabled).toBe(false);
    expect(currentToasts().map((t) => [t.text, t.bad])).toEqual([["The codes do not match.", true]]);
    expect(document.activeElement).toBe(joinButton());
  });

  test("Join is disabled while the join profile's game runs; another profile enables it", async () => {
    launcher({ take_pending_join: "ABC", overview: { ...OV, running: ["Black"] } });
    await start();
    expect(joinButton().disabled).toBe(true);
    fireEvent.change(within(joinDialog()).getByRole("combobox"), { target: { value: "White" } });
    await settle();
    expect(joinButton().disabled).toBe(false);
  });
});

describe("need-ROM dialog", () => {
  const needRom = () => document.querySelector<HTMLDialogElement>('dialog[aria-label^="Add Kelvari"]')!;

  test.each([
    ["Not now", "Play"],
    ["Go to ROMs", "Settings"],
  ])("%s closes it; the page is then %s", async (button, page) => {
    launcher();
    await start();
    play.props!.onNeedRom("white");
    await settle();
    expect(needRom().open).toBe(true);
    expect(within(needRom()).getByRole("heading").textContent).toBe("Add Kelvari White");
    expect(needRom().textContent).toContain("The White profile needs your own Kelvari White ROM.");
    fireEvent.click(within(needRom()).getByText(button));
    await settle();
    expect(needRom().open).toBe(false);
    expect(currentPage()).toBe(page);
  });

  test("Go to ROMs puts the focus on the first control of Settings' ROMs", async () => {
    launcher();
    await start();
    play.props!.onNeedRom("black");
    await settle();
    const go = within(needRom()).getByText("Go to ROMs");
    go.focus();
    fireEvent.click(go);
    await settle();
    const roms = document.querySelector(".settings-roms")!;
    expect(document.activeElement).toBe(roms.querySelector("button"));
  });
});

describe("Play's Install version", () => {
  const release = (tag: string) => ({
    tag, id: tag.slice(1), name: `orvex ${tag}`, prerelease: false, published: null, size: null, notes: null,
    available: true, installed: false,
  });
  const installOf = (tag: string) => document.querySelector(`li[data-tag="${tag}"] button`);
  const versionsButton = () => pageButtons().find((b) => b.textContent === "Versions");

  // The pressed button goes with Play; Versions' first control may be a Remove that acts at once.
  test.each([
    ["a release aimed at takes it on its Install", "v0.2.9", null, () => installOf("v0.2.9")],
    ["a release whose install runs gives it to the page button", "v0.3.0", "v0.3.0", versionsButton],
    ["a release not listed gives it to the page button", "v0.1.0", null, versionsButton],
    ["no release aimed at gives it to the page button", null, null, versionsButton],
  ])("%s", async (_, aim, running, focused) => {
    launcher({ overview: { ...OV, installed: ["0.1.5"] }, list_remote: [release("v0.3.0"), release("v0.2.9")] });
    await start();
    await releaseList(); // Play asked it when it opened
    const end = running ? beginInstall(running) : () => {};
    const pressed = document.createElement("button");
    document.querySelector("main .view")!.append(pressed);
    pressed.focus();
    act(() => play.props!.onGoto("versions", aim ? releaseRow(aim) : undefined));
    await settle();
    expect(currentPage()).toBe("Versions");
    expect(document.activeElement).toBe(focused());
    end();
  });
});

describe("toasts", () => {
  test.each([
    [false, 2500],
    [true, 6000],
  ])("bad %s stays %i ms", async (bad, ms) => {
    vi.useFakeTimers();
    launcher();
    await start();
    toast("Saved.", bad);
    await settle();
    const shown = screen.getByText("Saved.");
    expect(shown.classList.contains("bad")).toBe(bad);
    vi.advanceTimersByTime(ms - 1);
    await settle();
    expect(screen.queryByText("Saved.")).not.toBeNull();
    vi.advanceTimersByTime(1);
    await settle();
    expect(screen.queryByText("Saved.")).toBeNull();
  });

  test("with need-ROM open and then the join dialog over it, a failed Join toasts inside the join dialog", async () => {
    const fake = launcher({ play: new Failure("No version is installed.") });
    await start();
    act(() => play.props!.onNeedRom("white"));
    await settle();
    await fake.emit("invite", "ABC");
    await settle();
    fireEvent.click(joinButton());
    await settle();
    expect(joinDialog().contains(screen.getByText("No version is installed."))).toBe(true);
    expect(screen.getByText("No version is installed.").getAttribute("role")).toBe("alert");
  });

  test("a toast made while a modal is open shows inside it; afterwards the layer returns to the body", async () => {
    launcher({ take_pending_join: "ABC" });
    await start();
    toast("Inside.");
    await settle();
    expect(joinDialog().contains(screen.getByText("Inside."))).toBe(true);
    fireEvent.click(within(joinDialog()).getByText("Cancel"));
    await settle();
    toast("Outside.");
    await settle();
    expect(joinDialog().contains(screen.getByText("Outside."))).toBe(false);
    expect(document.body.contains(screen.getByText("Outside."))).toBe(true);
  });
});

describe("overlays", () => {
  const covered = () =>
    [document.querySelector("nav"), document.querySelector("main"), document.querySelector(".frame-dialogs")].map(
      (el) => el?.hasAttribute("inert"),
    );

  test.each([
    ["importing saves", { old_saves_pending: true }, "import_old_saves"],
    ["updating the launcher", { "plugin:updater|check": { rid: 7, version: "1.3.0" } }, "plugin:updater|download_and_install"],
  ])("while %s shows, the page under it is inert and the pad changes nothing", async (_, answers, held) => {
    const fake = launcher({ ...answers, take_pending_join: "ABC" });
    const work = fake.hold(held);
    await start({ search: "?page=profiles" });
    expect(covered()).toEqual([true, true, true]);
    for (const action of ["next", "prev", "back"]) await fake.emit("pad", action);
    expect(currentPage()).toBe("Profiles");
    expect(joinDialog().open).toBe(true);
    const escape = new Event("cancel", { cancelable: true });
    joinDialog().dispatchEvent(escape);
    expect(escape.defaultPrevented).toBe(true);
    await work.release(new Failure("no"));
    await settle();
    expect(covered()).toEqual([false, false, false]);
    await fake.emit("pad", "back");
    expect(joinDialog().open).toBe(false);
  });
});

describe("navigation", () => {
  test("a click switches pages and sets aria-current", async () => {
    launcher();
    await start();
    expect(pageButtons().map((b) => b.textContent)).toEqual(["Play", "Profiles", "Versions", "Mods", "Settings"]);
    fireEvent.click(screen.getByText("Versions"));
    await settle();
    expect(currentPage()).toBe("Versions");
    expect(heading()).toBe("Versions");
  });

  test("mobile mode has no Versions; the pad's next wraps from Settings to Play", async () => {
    const fake = launcher();
    await start({ mobile: true, search: "?page=mods" });
    expect(pageButtons().map((b) => b.textContent)).toEqual(["Play", "Profiles", "Mods", "Settings"]);
    await fake.emit("pad", "next");
    expect(currentPage()).toBe("Settings");
    await fake.emit("pad", "next");
    expect(currentPage()).toBe("Play");
    await fake.emit("pad", "prev");
    expect(currentPage()).toBe("Settings");
  });

  test.each([
    ["next", "Versions"],
    ["prev", "Play"],
    ["back", "Play"],
  ])("the pad's %s with a control of the view focused focuses the page button of %s", async (action, page) => {
    const fake = launcher();
    await start({ search: "?page=profiles" });
    const inView = document.querySelector<HTMLElement>("main button")!;
    inView.focus();
    await fake.emit("pad", action);
    await settle();
    expect(currentPage()).toBe(page);
    // Not the view's first control: the next "confirm" would press it.
    expect(document.activeElement).toBe(pageButtons().find((b) => b.textContent === page));
  });

  test("the pad's next leaves a focused page button where it is", async () => {
    const fake = launcher();
    await start({ search: "?page=profiles" });
    const own = pageButtons()[1];
    own.focus();
    await fake.emit("pad", "next");
    await settle();
    expect(currentPage()).toBe("Versions");
    expect(document.activeElement).toBe(own);
  });

  test("with the join dialog open, prev and next do nothing; back closes it, a second back goes to Play", async () => {
    const fake = launcher({ take_pending_join: "ABC" });
    await start({ search: "?page=profiles" });
    await fake.emit("pad", "next");
    expect(currentPage()).toBe("Profiles");
    await fake.emit("pad", "back");
    expect(joinDialog().open).toBe(false);
    expect(currentPage()).toBe("Profiles");
    await fake.emit("pad", "back");
    expect(currentPage()).toBe("Play");
  });

  test("teardown ends the subscriptions", async () => {
    const fake = launcher();
    const view = await start();
    expect(fake.listening().sort()).toEqual(["invite", "pad", "running-changed", "version-installed"]);
    view.unmount();
    await settle();
    expect(fake.listening()).toEqual([]);
  });
});
