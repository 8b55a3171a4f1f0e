import { afterEach, describe, expect, it } from "vitest";
import bootSource from "../../public/theme-boot.js?raw";
import { FakeLauncher, Failure } from "../../test/fake";
import { PROFILE_KEY } from "../app/frame";
import { dropAhead, invoke } from "./api";

// What the boot script asks before the module loads, and how the module's calls take it.
const boot = (search = "") => {
  history.replaceState(null, "", `/${search}`);
  new Function(bootSource)();
};

afterEach(() => history.replaceState(null, "", "/"));

describe("asking ahead", () => {
  it.each([
    ["Play with a stored profile", "", "Rowan", ["overview", "rom_library", "saves Rowan", "cover_art white", "cover_art black", "list_remote"]],
    ["Play on a first start", "", null, ["overview", "rom_library", "saves Black", "cover_art white", "cover_art black", "list_remote"]],
    ["another view", "?page=mods", "Rowan", ["overview", "rom_library"]],
  ])("%s", (_, search, stored, asked) => {
    if (stored) localStorage.setItem(PROFILE_KEY, stored);
    const fake = new FakeLauncher({ overview: {}, rom_library: [], saves: [], cover_art: null, list_remote: [] });
    boot(search);
    expect(fake.calls.map((c) => [c.cmd, ...Object.values(c.args)].join(" "))).toEqual(asked);
  });

  it("each answer goes to the first identical call only; after the drop every call asks", async () => {
    const fake = new FakeLauncher({ overview: { n: 1 }, saves: new Failure("no data folder"), cover_art: [7] });
    boot();
    const posted = () => fake.calls.length;
    const before = posted();
    expect(await invoke("overview")).toEqual({ n: 1 });
    await expect(invoke("saves", { profile: "Black" })).rejects.toThrow("no data folder");
    expect(posted()).toBe(before);
    // Other arguments, or the same call again, go out.
    await invoke("saves", { profile: "White" }).catch(() => {});
    await invoke("overview");
    expect(posted()).toBe(before + 2);
    dropAhead();
    await invoke("cover_art", { game: "white" });
    expect(posted()).toBe(before + 3);
  });

  it("without a command channel the page still starts and asks later", async () => {
    delete (window as any).webkit;
    expect(() => boot()).not.toThrow();
    expect(window.__orvexAhead).toBeUndefined();
  });
});
