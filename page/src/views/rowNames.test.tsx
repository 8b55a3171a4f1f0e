// A control repeated on every row of a list names its row: a screen reader
// tabbing through the list hears which version, profile, image or mod it acts
// on, and the name starts with what the control shows, so voice control finds it.
import { render, screen } from "@testing-library/preact";
import type { JSX } from "preact";
import { describe, expect, it } from "vitest";
import { FakeLauncher, flush, type Answer } from "../../test/fake";
import { overview, profile } from "../../test/records";
import type { Remote, RomView } from "../lib/types";
import { cat, mod } from "./mods/fixtures";
import { ModsView } from "./mods/ModsView";
import { ProfilesView } from "./profiles/ProfilesView";
import { SettingsView } from "./settings/SettingsView";
import { VersionsView } from "./versions/VersionsView";

const release = (tag: string): Remote => ({
  tag, id: tag.slice(1), name: `orvex ${tag}`, prerelease: false, published: null, size: null, notes: null,
  available: true, installed: false,
});

const rom = (path: string, over: Partial<RomView> = {}): RomView => ({
  path, game: "black", language: "English", status: "verified", name: null, inUse: false, ...over,
});

const refresh = async () => {};
const ignore = () => {};

type Case = [view: string, answers: Record<string, Answer>, view: () => JSX.Element, names: string[], bare: string[]];

const CASES: Case[] = [
  [
    "Versions",
    { list_remote: [release("v0.3.0"), release("v0.2.7")] },
    () => <VersionsView ov={overview({ installed: ["0.2.9", "0.2.8"] })} onRefresh={refresh} />,
    ["Remove orvex 0.2.9", "Remove orvex 0.2.8", "Install orvex v0.3.0", "Install orvex v0.2.7"],
    ["Remove", "Install"],
  ],
  [
    "Profiles",
    { rom_library: [] },
    () => {
      const ov = overview({ profiles: [profile("Black"), profile("Mine", { dataRoot: "/srv/games" }), profile("Yours")] });
      return <ProfilesView ov={ov} selected="Black" onSelect={ignore} onRefresh={refresh} />;
    },
    [
      "Folder of Black", "Copy Black", "Choose game data folder for Black", "Move game data of Black",
      "Use default game data folder for Black",
      "Folder of Mine", "Copy Mine", "Rename Mine", "Delete Mine", "Choose game data folder for Mine",
      "Move game data of Mine", "Use default game data folder for Mine",
      "Rename Yours", "Delete Yours",
    ],
    ["Folder", "Copy", "Rename", "Delete", "Choose...", "Move...", "Use default"],
  ],
  [
    "Settings",
    {
      rom_library: [rom("/roms/black.nds"), rom("/roms/old/black.nds", { status: "missing" }), rom("/roms/w.nds", { game: "white" })],
      get_settings: { repo: "", tokenSet: false, indexUrl: "", localBuild: null },
    },
    () => <SettingsView ov={overview()} onRefresh={refresh} />,
    // Two images of one file name in different folders: the folder tells their buttons apart.
    ["Remove black.nds in /roms from list", "Locate black.nds in /roms/old", "Remove black.nds in /roms/old from list",
      "Remove w.nds from list"],
    ["Locate", "Remove from list", "Locate black.nds", "Remove black.nds from list"],
  ],
  [
    "Mods",
    {
      mods_list: [mod("lantern", { name: "Lantern" }), mod("moon", { catalogId: "quillane/moon", version: "0.9.0" })],
      catalog_list: {
        mods: [cat("quillane/sun"), cat("quillane/moon"), cat("quillane/rain", { games: ["white"] })],
        errors: [],
      },
      get_settings: { repo: "", tokenSet: false, indexUrl: "", localBuild: null },
    },
    () => <ModsView ov={overview()} selected="Black" onSelect={ignore} />,
    ["Remove Lantern", "Remove moon", "Install sun", "Update moon", "Unavailable rain"],
    ["Remove", "Install", "Update", "Unavailable"],
  ],
];

describe("buttons repeated per row", () => {
  it.each(CASES)("%s: each names its row", async (_, answers, view, names, bare) => {
    new FakeLauncher(answers);
    render(view());
    await flush();
    for (const name of names) expect(screen.getByRole("button", { name })).toBeTruthy();
    for (const name of bare) expect(screen.queryAllByRole("button", { name })).toEqual([]);
    // No two buttons of the view sound alike.
    const all = screen.getAllByRole("button").map((b) => b.getAttribute("aria-label") ?? b.textContent);
    expect(all.filter((name, i) => all.indexOf(name) !== i)).toEqual([]);
  });
});
