import { fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { badToasts, FakeLauncher, Failure, flush, goodToasts } from "../../../test/fake";
import { profile } from "../../../test/records";
import { releaseList } from "../../lib/data";
import type { Overview, Remote, RomView, SaveView } from "../../lib/types";
import type { PlayProps } from "../../lib/view-props";
import { PlayView, updateOffer } from "./PlayView";
import { ageText, playTime, spriteWidth } from "./SaveCard";
import { VersionsView } from "../versions/VersionsView";
import { releaseRow } from "../versions/ReleaseRow";
import { beginInstall } from "../../lib/installs";

const overview = (over: Partial<Overview> = {}): Overview => ({
  profiles: [profile("Black"), profile("White")],
  installed: ["0.2.0"],
  localBuild: null,
  localOk: false,
  running: [],
  launcherVersion: "0.2.9",
  root: "/data",
  ...over,
});

const rom = (game: "black" | "white", status: RomView["status"] = "verified"): RomView => ({
  path: `/roms/${game}.nds`,
  game,
  language: "English",
  status,
  name: null,
  inUse: false,
});

const release = (tag: string, over: Partial<Remote> = {}): Remote => ({
  tag,
  id: tag.replace(/^v/, ""),
  name: tag,
  prerelease: false,
  published: "2024-05-03T10:00:00Z",
  size: 1000,
  notes: null,
  available: true,
  installed: false,
  ...over,
});

const save = (slot: number, over: Partial<SaveView> = {}): SaveView => ({
  slot,
  current: false,
  trainer: `Trainer ${slot}`,
  female: false,
  seconds: 3725,
  badges: 2,
  badgeBits: 0b101,
  party: [],
  place: "Accumula Town",
  saved: Math.floor(Date.now() / 1000) - 120,
  game: "black",
  ...over,
});

function launcher(answers: Record<string, unknown> = {}) {
  return new FakeLauncher({
    cover_art: null,
    list_remote: [],
    saves: [],
    rom_library: [rom("black"), rom("white")],
    play: { version: "0.2.0" },
    set_current_save: null,
    open_folder: null,
    species_art: null,
    player_art: null,
    badge_art: null,
    install_version: null,
    ...answers,
  });
}

function props(over: Partial<PlayProps> = {}): PlayProps {
  const ov = over.ov ?? overview();
  const selected = over.selected ?? "Black";
  return {
    ov,
    selected,
    current: ov.profiles.find((p) => p.name === selected) ?? null,
    onSelect: vi.fn(),
    onRefresh: vi.fn(async () => {}),
    onGoto: vi.fn(),
    onNeedRom: vi.fn(),
    ...over,
  };
}

async function show(p: PlayProps) {
  const view = render(<PlayView {...p} />);
  await flush();
  return view;
}

const button = (name: string | RegExp) => screen.getByRole("button", { name });

afterEach(() => vi.restoreAllMocks());

describe("version, play buttons and note line", () => {
  it.each([
    {
      what: "latest with only a usable local build",
      ov: overview({ installed: [], localOk: true, localBuild: "/b" }),
      version: "latest",
      badge: "orvex Local build",
      buttons: ["Remaster", "Classic"],
      note: null,
    },
    { what: "installed 0.1.5", ov: overview({ installed: ["0.1.5"] }), version: "0.1.5", badge: "orvex 0.1.5", buttons: ["Play"], note: null },
    { what: "installed 0.1.6", ov: overview({ installed: ["0.1.6"] }), version: "0.1.6", badge: "orvex 0.1.6", buttons: ["Remaster", "Classic"], note: null },
    {
      what: "a removed version",
      ov: overview({ installed: ["0.2.0"] }),
      version: "0.2.5",
      badge: "No version",
      buttons: ["Play"],
      note: "Version 0.2.5 is not installed.",
    },
    {
      what: "local without a program",
      ov: overview({ localBuild: "/b", localOk: false }),
      version: "local",
      badge: "No version",
      buttons: ["Play"],
      note: "No version installed.",
    },
    { what: "latest with nothing", ov: overview({ installed: [] }), version: "latest", badge: "No version", buttons: ["Play"], note: "No version installed." },
  ])("$what", async ({ ov, version, badge, buttons, note }) => {
    launcher();
    const ovWith = { ...ov, profiles: [profile("Black", { version }), profile("White")] };
    const p = props({ ov: ovWith });
    await show(p);
    expect(screen.getByText(badge)).toBeTruthy();
    const play = within(document.querySelector(".play-buttons") as HTMLElement).getAllByRole("button");
    expect(play.map((b) => b.textContent)).toEqual(buttons);
    for (const b of play) expect((b as HTMLButtonElement).disabled).toBe(badge === "No version");
    if (note) {
      expect(screen.getByText(note)).toBeTruthy();
      fireEvent.click(button("Install version"));
      expect(vi.mocked(p.onGoto).mock.calls.map((c) => c[0])).toEqual(["versions"]);
    } else {
      expect(screen.queryByText("Install version")).toBeNull();
    }
  });

  it("a running profile reads Running, disables play and saves, and says so", async () => {
    launcher({ saves: [save(1)] });
    await show(props({ ov: overview({ installed: ["0.1.0"], running: ["Black"] }) }));
    expect((button("Running") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Black is running.")).toBeTruthy();
    expect((screen.getByTitle("Load this save on next launch") as HTMLButtonElement).disabled).toBe(true);
  });

  it("the profile select lists the profiles and selects through the frame", async () => {
    launcher();
    const p = props({ ov: overview({ profiles: [profile("Black"), profile("White"), profile("Mine")] }) });
    await show(p);
    const select = screen.getByLabelText("Profile") as HTMLSelectElement;
    expect([...select.options].map((o) => o.value)).toEqual(["Black", "White", "Mine"]);
    expect(select.value).toBe("Black");
    fireEvent.change(select, { target: { value: "Mine" } });
    expect(p.onSelect).toHaveBeenCalledWith("Mine");
  });
});

describe("starting the game", () => {
  it.each([
    ["Remaster", "one"],
    ["Classic", "classic"],
  ])("%s asks for the ROMs, then plays with layout %s, then refreshes", async (label, layout) => {
    const fake = launcher({ installed: undefined });
    const p = props({ ov: overview({ installed: ["0.2.0"] }) });
    await show(p);
    const held = fake.hold("play");
    fireEvent.click(button(label));
    await flush();
    expect(fake.commands().slice(-2)).toEqual(["rom_library", "play"]);
    expect(fake.callsOf("play")).toEqual([{ name: "Black", join: null, layout }]);
    for (const b of within(document.querySelector(".play-buttons") as HTMLElement).getAllByRole("button")) {
      expect((b as HTMLButtonElement).disabled).toBe(true);
    }
    expect(p.onRefresh).not.toHaveBeenCalled();
    await held.release({ version: "0.2.0" });
    await flush();
    expect(p.onRefresh).toHaveBeenCalledTimes(1);
    expect((button(label) as HTMLButtonElement).disabled).toBe(false);
  });

  it("the single button reads Starting while a start is under way", async () => {
    const fake = launcher();
    await show(props({ ov: overview({ installed: ["0.1.0"] }) }));
    const held = fake.hold("play");
    fireEvent.click(button("Play"));
    await flush();
    expect((button("Starting") as HTMLButtonElement).disabled).toBe(true);
    await held.release(new Failure("Could not start orvex: no such file"));
    await flush();
    expect((button("Play") as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByRole("alert").textContent).toBe("Could not start orvex: no such file");
    expect(badToasts()).toEqual(["Could not start orvex: no such file"]);
  });

  it.each([
    { what: "only White images, Black profile", roms: [rom("white")], selected: "Black", need: "black" },
    { what: "a damaged Black image", roms: [rom("black", "damaged"), rom("white")], selected: "Black", need: "black" },
    { what: "no images, White profile", roms: [], selected: "White", need: "white" },
  ])("$what opens the need-ROM dialog and sends no play", async ({ roms, selected, need }) => {
    const fake = launcher({ rom_library: roms });
    const p = props({ selected });
    await show(p);
    fireEvent.click(button("Remaster"));
    await flush();
    expect(p.onNeedRom).toHaveBeenCalledWith(need);
    expect(fake.callsOf("play")).toEqual([]);
    expect((button("Remaster") as HTMLButtonElement).disabled).toBe(false);
  });

  it("a failed ROM list does not block a start", async () => {
    const fake = launcher({ rom_library: new Failure("Could not save the settings: disk full") });
    await show(props());
    fireEvent.click(button("Classic"));
    await flush();
    expect(fake.callsOf("play")).toHaveLength(1);
    expect(badToasts()).toEqual([]);
  });

  it("a start whose profile was changed during the ROM check is dropped", async () => {
    const fake = launcher();
    const p = props();
    const view = await show(p);
    const held = fake.hold("rom_library");
    fireEvent.click(button("Classic"));
    await flush();
    const white = props({ selected: "White", onRefresh: p.onRefresh });
    view.rerender(<PlayView {...white} />);
    await held.release([rom("black"), rom("white")]);
    await flush();
    expect(fake.callsOf("play")).toEqual([]);
  });
});

describe("update offer", () => {
  const ov = overview({ installed: ["0.2.0"] });
  const latest = profile("Black");
  it.each([
    { what: "a newer release", rows: [release("v0.2.1")], ov, current: latest, offer: "v0.2.1" },
    { what: "no rows held", rows: null, ov, current: latest, offer: null },
    { what: "no profile", rows: [release("v0.2.1")], ov, current: null, offer: null },
    { what: "a profile on a named version", rows: [release("v0.2.1")], ov, current: profile("Black", { version: "0.2.0" }), offer: null },
    { what: "the newest is installed", rows: [release("v0.2.1", { installed: true })], ov, current: latest, offer: null },
    { what: "the newest installed is equal by page order", rows: [release("v0.2")], ov, current: latest, offer: null },
    { what: "the newest installed is newer", rows: [release("v0.1.9")], ov, current: latest, offer: null },
    { what: "pre-releases and unavailable rows skipped", rows: [release("v0.4.0", { prerelease: true }), release("v0.3.0", { available: false }), release("v0.2.5")], ov, current: latest, offer: "v0.2.5" },
    { what: "nothing installed", rows: [release("v0.1.0")], ov: overview({ installed: [] }), current: latest, offer: "v0.1.0" },
    { what: "id null: the tag decides", rows: [release("weird", { id: null })], ov: overview({ installed: [] }), current: latest, offer: "weird" },
  ])("$what", ({ rows, ov, current, offer }) => {
    expect(updateOffer(rows, ov, current)?.tag ?? null).toBe(offer);
  });

  it("Update installs, toasts, refreshes, then asks the release list afresh", async () => {
    const fake = launcher({ list_remote: [release("v0.2.1", { notes: "- a" })] });
    const p = props();
    await show(p);
    expect(screen.getByText("orvex 0.2.1 is available")).toBeTruthy();
    expect(screen.getByText("Installed: 0.2.0")).toBeTruthy();
    const held = fake.hold("install_version");
    fireEvent.click(button("Update"));
    await flush();
    expect(fake.callsOf("install_version")).toEqual([{ tag: "v0.2.1" }]);
    expect((button("Installing") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getAllByText("Installing")).toHaveLength(2);
    await fake.emit("install-progress", ["v0.2.1", "Downloading orvex"]);
    expect(screen.getByText("Downloading orvex")).toBeTruthy();
    fake.answer("list_remote", [release("v0.2.1", { installed: true })]);
    await held.release(null);
    await flush();
    expect(goodToasts()).toEqual(["orvex 0.2.1 installed."]);
    expect(p.onRefresh).toHaveBeenCalledTimes(1);
    expect(fake.callsOf("list_remote")).toHaveLength(2);
    expect(screen.queryByText(/is available/)).toBeNull();
  });

  it("a failed install toasts and leaves the banner usable", async () => {
    launcher({ list_remote: [release("v0.2.1")], install_version: new Failure("SHA256SUMS has no entry for orvex.") });
    const p = props();
    await show(p);
    fireEvent.click(button("Update"));
    await flush();
    expect(badToasts()).toEqual(["SHA256SUMS has no entry for orvex."]);
    expect((button("Update") as HTMLButtonElement).disabled).toBe(false);
    expect(p.onRefresh).not.toHaveBeenCalled();
  });

  it("is disabled while the profile's game runs", async () => {
    launcher({ list_remote: [release("v0.2.1")] });
    await show(props({ ov: overview({ running: ["Black"] }) }));
    expect((button("Update") as HTMLButtonElement).disabled).toBe(true);
  });

  it("an empty launcher installs the offer by itself, once per visit, and a later visit joins it", async () => {
    const fake = launcher({ list_remote: [release("v0.3.0")] });
    const held = fake.hold("install_version");
    const p = props({ ov: overview({ installed: [] }) });
    const view = await show(p);
    expect(fake.callsOf("install_version")).toEqual([{ tag: "v0.3.0" }]);
    view.rerender(<PlayView {...p} ov={overview({ installed: [] })} />);
    await flush();
    view.unmount();
    await show(props({ ov: overview({ installed: [] }) }));
    expect(fake.callsOf("install_version")).toHaveLength(1);
    expect((button("Installing") as HTMLButtonElement).disabled).toBe(true);
    await held.release(null);
    await flush();
    expect(goodToasts()).toEqual(["orvex 0.3.0 installed."]);
    expect((button("Update") as HTMLButtonElement).disabled).toBe(false);
  });

  it("a failed automatic install is not tried again in the same visit", async () => {
    const fake = launcher({ list_remote: [release("v0.3.0")], install_version: new Failure("offline") });
    const p = props({ ov: overview({ installed: [] }) });
    const view = await show(p);
    view.rerender(<PlayView {...p} ov={overview({ installed: [] })} />);
    await flush();
    expect(fake.callsOf("install_version")).toHaveLength(1);
  });

  it("a usable local build stops the automatic install", async () => {
    const fake = launcher({ list_remote: [release("v0.3.0")] });
    await show(props({ ov: overview({ installed: [], localOk: true, localBuild: "/b" }) }));
    expect(fake.callsOf("install_version")).toEqual([]);
    expect(screen.getByText("orvex 0.3.0 is available")).toBeTruthy();
  });
});

describe("installs shared with the Versions view", () => {
  it("an update started here shows as installing in Versions, which takes the new list when it ends", async () => {
    const fake = launcher({ list_remote: [release("v0.2.1"), release("v0.2.0", { installed: true })] });
    const held = fake.hold("install_version");
    const p = props();
    const play = await show(p);
    fireEvent.click(button("Update"));
    await flush();
    play.unmount();
    render(<VersionsView ov={p.ov} onRefresh={p.onRefresh} />);
    await flush();
    const row = () => screen.getByText("v0.2.1").closest("li") as HTMLElement;
    expect(within(row()).getByRole("button").textContent).toBe("Installing");
    expect((within(row()).getByRole("button") as HTMLButtonElement).disabled).toBe(true);
    fake.answer("list_remote", [release("v0.2.1", { installed: true }), release("v0.2.0", { installed: true })]);
    await held.release(null);
    await flush();
    expect(fake.callsOf("install_version")).toHaveLength(1);
    expect(within(row()).getByText("Installed")).toBeTruthy();
  });

  it("an install started in Versions shows here as installing and keeps the automatic install from starting", async () => {
    const fake = launcher({ list_remote: [release("v0.3.0")] });
    const held = fake.hold("install_version");
    const p = props({ ov: overview({ installed: [] }) });
    const versions = render(<VersionsView ov={p.ov} onRefresh={p.onRefresh} />);
    await flush();
    fireEvent.click(screen.getByText("Install"));
    await flush();
    versions.unmount();
    await show(p);
    expect(fake.callsOf("install_version")).toHaveLength(1);
    expect((button("Installing") as HTMLButtonElement).disabled).toBe(true);
    await fake.emit("install-progress", ["v0.3.0", "Unpacking"]);
    expect(screen.getByText("Unpacking")).toBeTruthy();
    fake.answer("list_remote", [release("v0.3.0", { installed: true })]);
    await held.release(null);
    await flush();
    expect(fake.callsOf("install_version")).toHaveLength(1);
    expect(screen.queryByText(/is available/)).toBeNull();
  });
});

describe("release notes card", () => {
  const notesHtml = () => document.querySelector(".play-notes-body")!.innerHTML;

  it.each([
    {
      what: "a What's New heading with two items before the next heading",
      notes: "## What's New\n- one\n* two\n## 0.1.0\n- old",
      html: "<ul><li>one</li><li>two</li></ul>",
    },
    {
      what: "a leading version heading is kept and the next one ends it",
      notes: "## 0.2.1\r\nFirst line\nsecond line\n\nNext para\n# Older\ntext",
      html: "<h4>0.2.1</h4><p>First line second line</p><p>Next para</p>",
    },
    {
      what: "a rule ends the section; what's new in any case without apostrophe",
      notes: "# whats NEW in this one\n\nText\n---\nmore",
      html: "<p>Text</p>",
    },
    {
      what: "a version section under a What's new title",
      notes: "# What's new\n## 0.2.1\n- fixed",
      html: "<h4>0.2.1</h4><ul><li>fixed</li></ul>",
    },
    {
      what: "markup in the notes stays text",
      notes: 'Use <b>bold</b> & "quotes"',
      html: "<p>Use &lt;b&gt;bold&lt;/b&gt; &amp; \"quotes\"</p>",
    },
    {
      what: "links, code and bold",
      notes: "See [the guide](https://x.example/a) and `run --fast` for **big `wins`** now",
      html: "<p>See the guide and <code>run --fast</code> for <strong>big <code>wins</code></strong> now</p>",
    },
    {
      what: "numbered lists, italics and deeper headings stay plain or level 4",
      notes: "1. first\n_it_\n### Deep",
      html: "<p>1. first _it_</p><h4>Deep</h4>",
    },
  ])("$what", async ({ notes, html }) => {
    launcher({ list_remote: [release("v0.2.1", { notes })] });
    await show(props());
    expect(notesHtml()).toBe(html);
  });

  it.each([
    ["no notes", null],
    ["only a title", "# What's new\n\n"],
  ])("%s reads No release notes.", async (_, notes) => {
    launcher({ list_remote: [release("v0.2.1", { notes })] });
    await show(props());
    expect(screen.getByText("No release notes.")).toBeTruthy();
  });

  it("names the first release that is not a pre-release, its date and installed mark", async () => {
    launcher({
      list_remote: [release("v0.3.0-rc1", { prerelease: true }), release("v0.2.0", { installed: true, published: null })],
    });
    await show(props());
    const card = screen.getByRole("region", { name: "Release notes" });
    expect(within(card).getByText("What's new in orvex 0.2.0")).toBeTruthy();
    expect(card.querySelector(".play-notes-head .muted")!.textContent).toBe(" · installed");
  });

  it.each([
    ["an empty list", []],
    ["only pre-releases", [release("v0.3.0", { prerelease: true })]],
    ["a failed list with none held", new Failure("offline")],
  ])("%s shows no card and no placeholder", async (_, answer) => {
    launcher({ list_remote: answer });
    await show(props());
    expect(screen.queryByRole("region", { name: "Release notes" })).toBeNull();
  });

  it("shows a busy placeholder until the list arrives", async () => {
    const fake = launcher();
    const held = fake.hold("list_remote");
    await show(props());
    expect(screen.getByRole("region", { name: "Release notes" }).getAttribute("aria-busy")).toBe("true");
    await held.release([release("v0.2.0", { notes: "- x" })]);
    await flush();
    expect(screen.getByText("What's new in orvex 0.2.0")).toBeTruthy();
  });

  it("shows the held list at once, and keeps it when asking again fails", async () => {
    const fake = launcher({ list_remote: [release("v0.2.0", { notes: "- held" })] });
    await releaseList();
    fake.answer("list_remote", new Failure("offline"));
    vi.spyOn(Date, "now").mockReturnValue(Date.now() + 11 * 60_000);
    await show(props());
    expect(fake.callsOf("list_remote")).toHaveLength(2);
    expect(screen.getByText("held")).toBeTruthy();
  });
});

describe("saves", () => {
  it("shows the saves of the shown game and counts the others", async () => {
    launcher({ saves: [save(1), save(2, { game: "white" }), save(3, { current: true })] });
    await show(props());
    // A long name is cut with an ellipsis: the whole of it is in the title.
    expect(screen.getByText("Saves in Black").title).toBe("Saves in Black");
    expect(screen.getByText("3 saves · 1 White hidden")).toBeTruthy();
    expect(document.querySelectorAll(".save-card")).toHaveLength(2);
    expect(screen.getByTitle("Loads on next launch").textContent).toContain("Active");
  });

  it.each([
    { list: [save(1)], count: "1 save" },
    { list: [], count: "0 saves" },
    { list: new Failure("There is no profile named Black."), count: "0 saves" },
  ])("count $count, and No saves yet. without cards", async ({ list, count }) => {
    launcher({ saves: Array.isArray(list) ? list.map((s) => ({ ...s, game: "white" })) : list });
    await show(props());
    expect(screen.getByText(count.startsWith("1") ? "1 save · 1 White hidden" : count)).toBeTruthy();
    expect(screen.getByText("No saves yet.")).toBeTruthy();
  });

  it("asks again when the profile changes or the overview is replaced, dropping late answers", async () => {
    const fake = launcher();
    const held = fake.hold("saves");
    const p = props();
    const view = await show(p);
    view.rerender(<PlayView {...props({ selected: "White" })} />);
    await flush();
    expect(fake.callsOf("saves")).toEqual([{ profile: "Black" }, { profile: "White" }]);
    await held.release([save(1, { trainer: "Late" })]);
    await flush();
    await held.release([save(2, { trainer: "Wendy", game: "white" })]);
    await flush();
    expect(screen.queryByText("Late")).toBeNull();
    expect(screen.getByText("Wendy")).toBeTruthy();
    view.rerender(<PlayView {...props({ selected: "White", ov: overview() })} />);
    await flush();
    expect(fake.callsOf("saves")).toHaveLength(3);
  });

  it("choosing another save marks it current without asking again; the current one does nothing", async () => {
    const fake = launcher({ saves: [save(1, { current: true }), save(2)] });
    await show(props());
    fireEvent.click(screen.getByTitle("Loads on next launch"));
    await flush();
    expect(fake.callsOf("set_current_save")).toEqual([]);
    const held = fake.hold("set_current_save");
    fireEvent.click(screen.getByTitle("Load this save on next launch"));
    await flush();
    for (const card of document.querySelectorAll<HTMLButtonElement>(".save-card")) expect(card.disabled).toBe(true);
    await held.release(null);
    await flush();
    expect(fake.callsOf("set_current_save")).toEqual([{ profile: "Black", slot: 2 }]);
    expect(screen.getByTitle("Loads on next launch").textContent).toContain("Trainer 2");
    expect(fake.callsOf("saves")).toHaveLength(1);
  });

  it("a failed choice toasts and keeps the marks", async () => {
    launcher({ saves: [save(1, { current: true }), save(2)], set_current_save: new Failure("Black is running. Close the game first.") });
    await show(props());
    fireEvent.click(screen.getByTitle("Load this save on next launch"));
    await flush();
    expect(badToasts()).toEqual(["Black is running. Close the game first."]);
    expect(screen.getByTitle("Loads on next launch").textContent).toContain("Trainer 1");
    expect((screen.getByTitle("Load this save on next launch") as HTMLButtonElement).disabled).toBe(false);
  });

  it("draws party, player and badge art from the caches, badges by their bits", async () => {
    const png = [137, 80, 78, 71];
    const fake = launcher({
      saves: [
        save(1, {
          female: true,
          party: [
            { species: 495, egg: false, name: "Snivy", level: 12, hp: 30, maxHp: 35 },
            { species: 0, egg: true, name: "Egg", level: 1, hp: 1, maxHp: 1 },
          ],
        }),
        save(2, { party: [{ species: 495, egg: false, name: "Snivy", level: 5, hp: 1, maxHp: 20 }] }),
      ],
      species_art: (a: { species: number }) => (a.species === 495 ? png : null),
      player_art: png,
      badge_art: { badges: Array(8).fill(png), outlines: Array(8).fill(png) },
    });
    await show(props());
    expect(fake.callsOf("species_art")).toEqual([
      { species: 495, game: "black" },
      { species: 0, game: "black" },
    ]);
    expect(fake.callsOf("player_art")).toEqual([
      { game: "black", female: true },
      { game: "black", female: false },
    ]);
    expect(fake.callsOf("badge_art")).toEqual([{ game: "black" }]);
    const card = screen.getByText("Trainer 1").closest(".save-card") as HTMLElement;
    expect(card.querySelector(".save-trainer.female")).toBeTruthy();
    expect(within(card).getByTitle("Snivy · Lv. 12 · 30/35 HP").querySelector("img")).toBeTruthy();
    expect(within(card).getByTitle("Egg").querySelector(".egg")).toBeTruthy();
    expect(card.querySelector(".save-player img")).toBeTruthy();
    const badges = [...card.querySelectorAll<HTMLImageElement>(".save-badge img")].map((i) => i.src);
    const art = await (await import("../../lib/data")).badgeArt("black");
    expect(badges).toEqual(art!.badges.map((b, i) => ((0b101 >> i) & 1 ? b : art!.outlines[i])));
    expect(within(card).getByText("1:02")).toBeTruthy();
    expect(within(card).getByText("2 of 8 badges")).toBeTruthy();
    expect(within(card).getByText("Accumula Town · 2 min ago")).toBeTruthy();
  });

  it("without badge art shows gold dots for won badges and Unknown location", async () => {
    launcher({ saves: [save(1, { badgeBits: 0b11, place: "" })] });
    await show(props());
    expect([...document.querySelectorAll(".save-dot")].map((d) => d.classList.contains("won"))).toEqual([
      true, true, false, false, false, false, false, false,
    ]);
    expect(screen.getByText(/^Unknown location · /)).toBeTruthy();
  });

  it("Open saves folder opens the selected profile's saves", async () => {
    const fake = launcher();
    await show(props({ selected: "White" }));
    fireEvent.click(button("Open saves folder"));
    await flush();
    expect(fake.callsOf("open_folder")).toEqual([{ what: "saves", profile: "White" }]);
  });
});

describe("opening and closing", () => {
  it("asks the saves, covers white then black, the release list and progress; revokes covers when closed", async () => {
    const fake = launcher({ cover_art: (a: { game: string }) => (a.game === "white" ? [1, 2] : [3, 4]) });
    const revoke = vi.spyOn(URL, "revokeObjectURL");
    const view = await show(props());
    expect(fake.calls.map((c) => c.cmd)).toEqual([
      "saves",
      "cover_art",
      "cover_art",
      "list_remote",
      "plugin:event|listen",
    ]);
    expect(fake.callsOf("cover_art")).toEqual([{ game: "white" }, { game: "black" }]);
    const night = screen.getByAltText("Nocthorn") as HTMLImageElement;
    const day = screen.getByAltText("Solvane") as HTMLImageElement;
    expect(fake.listening()).toEqual(["install-progress"]);
    view.unmount();
    await flush();
    expect(revoke.mock.calls.map((c) => c[0]).sort()).toEqual([night.src, day.src].sort());
    expect(fake.listening()).toEqual([]);
  });

  it("keeps the dragons when there is no cover art", async () => {
    launcher({ cover_art: new Failure("broken") });
    await show(props());
    expect(document.querySelectorAll(".play-art.dragon")).toHaveLength(2);
    expect(screen.queryByAltText("Nocthorn")).toBeNull();
  });
});

describe("texts of a save", () => {
  const now = 1_700_000_000;
  it.each([
    [59, "1 min ago"],
    [-300, "1 min ago"],
    [3599, "59 min ago"],
    [3600, "1 h ago"],
    [25 * 3600, "yesterday"],
    [3 * 86_400, "3 days ago"],
  ])("%i seconds ago reads %s", (ago, want) => {
    expect(ageText(now - ago, now)).toBe(want);
  });

  it("eight days ago is a date without a year", () => {
    const text = ageText(now - 8 * 86_400, now);
    expect(text).toBe(new Date((now - 8 * 86_400) * 1000).toLocaleDateString(undefined, { month: "short", day: "numeric" }));
    expect(text).not.toContain("2023");
  });

  it.each([
    [0, "0:00"],
    [59, "0:00"],
    [3725, "1:02"],
    [360_000, "100:00"],
  ])("play time of %i seconds is %s", (s, want) => {
    expect(playTime(s)).toBe(want);
  });

  it.each([
    [40, 100, 80],
    [40, 90, 80],
    [40, 30, 30],
    [30, 100, 90],
    [60, 100, 100],
  ])("a sprite %i wide in a frame of %i is drawn %i wide", (natural, room, want) => {
    expect(spriteWidth(natural, room)).toBeCloseTo(want);
  });
});

describe("focus", () => {
  // Versions puts the focus inside the row aimed at; without one, on its page button.
  it.each([
    { what: "a missing version aims at its release", version: "0.2.5", installing: null, aim: "v0.2.5" },
    { what: "a missing version without a release aims at none", version: "0.1.0", installing: null, aim: null },
    { what: "latest aims at the newest release to install", version: "latest", installing: null, aim: "v0.3.0" },
    { what: "an install under way is aimed at", version: "0.2.5", installing: "v0.3.0", aim: "v0.3.0" },
    { what: "local aims at none", version: "local", installing: null, aim: null },
  ])("Install version: $what", async ({ version, installing, aim }) => {
    const rows = [
      release("v0.4.0-rc1", { prerelease: true }),
      release("v0.3.1", { available: false }),
      release("v0.3.0"),
      release("v0.2.5"),
    ];
    const fake = launcher({ list_remote: rows });
    fake.hold("install_version");
    const end = installing ? beginInstall(installing) : () => {};
    const ov = overview({ installed: [], profiles: [profile("Black", { version }), profile("White")] });
    const p = props({ ov });
    await show(p);
    fireEvent.click(button("Install version"));
    expect(p.onGoto).toHaveBeenCalledWith("versions", aim === null ? undefined : releaseRow(aim));
    end();
  });

  // The pressed control is disabled while its action runs.
  it.each([
    { what: "a chosen save", pressed: () => screen.getByTitle("Load this save on next launch"), hold: "set_current_save" },
    { what: "Classic", pressed: () => button("Classic"), hold: "play" },
  ])("$what keeps it", async ({ pressed, hold }) => {
    const fake = launcher({ saves: [save(1, { current: true }), save(2)], list_remote: [release("v0.2.0")] });
    await show(props({ ov: overview({ installed: ["0.2.0"] }) }));
    const control = pressed();
    control.focus();
    const held = fake.hold(hold);
    fireEvent.click(control);
    await flush();
    await held.release(null);
    await flush();
    expect(document.activeElement).toBe(control);
  });
});
