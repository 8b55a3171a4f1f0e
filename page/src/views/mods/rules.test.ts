import { describe, expect, it } from "vitest";
import type { Overview } from "../../lib/types";
import { cat, mod } from "./fixtures";
import { byCatalogId, catalogSize, catalogState, keepUnchanged, localName, profileFacts, requirement } from "./rules";

const ov = (version: string, installed: string[], game = "", language = ""): Overview => ({
  profiles: [{ name: "P", version, dataRoot: "", language, game }],
  installed,
  localBuild: null,
  localOk: false,
  running: ["Q"],
  launcherVersion: "0.2.9",
  root: "/r",
});

describe("requirement", () => {
  it.each([
    // games, minimum, profile version, installed, profile game, want
    [["black", "white"], "0.3.0", "latest", ["0.2.9"], "", "Requires orvex 0.3.0 or later"],
    [["black", "white"], "0.3.0", "0.2.8", ["0.3.1", "0.2.8"], "", "Requires orvex 0.3.0 or later"],
    [["black", "white"], "0.3.0", "local", ["0.2.9"], "", ""],
    [["black", "white"], "0.3.0", "latest", [], "", ""],
    [["black", "white"], "0.2.9", "latest", ["0.2.9"], "", ""],
    [["white"], "", "latest", ["0.2.9"], "", "Requires Kelvari White"],
    [["black"], "", "latest", [], "white", "Requires Kelvari Black"],
    [["white", "black"], "", "latest", [], "", ""],
    [[], "", "latest", [], "", "Requires another game"],
    // The version rule comes before the game rule.
    [[], "9.0.0", "latest", ["0.2.9"], "", "Requires orvex 9.0.0 or later"],
  ])("%j needing %j, profile on %j with %j, game %j: %j", (games, minimum, version, installed, game, want) => {
    expect(requirement(games, minimum, profileFacts(ov(version, installed, game), "P"))).toBe(want);
  });

  it("treats an unknown profile as Black with no version basis", () => {
    const facts = profileFacts(ov("latest", ["0.2.9"]), "Gone");
    expect(facts).toEqual({ game: "black", language: "", basis: null, running: false });
    expect(requirement(["white"], "5.0.0", facts)).toBe("Requires Kelvari White");
  });
});

describe("catalogue rows", () => {
  const lantern = cat("quillane/lantern", { name: "Lantern", version: "1.2.0", names: { fr: "Lanterne", de: "" } });

  it.each([
    [1_500, "1 KB"],
    [300, "1 KB"],
    [0, "1 KB"],
    [1_048_575, "1024 KB"],
    [2_097_152, "2.0 MB"],
  ])("size %d reads %s", (bytes, want) => {
    expect(catalogSize(bytes)).toBe(want);
  });

  it.each([
    ["fr", "Lanterne"],
    ["de", "Lantern"],
    ["", "Lantern"],
  ])("name for language %j is %s", (language, want) => {
    expect(localName(lantern, language)).toBe(want);
  });

  it.each([
    [[], "install"],
    [[mod("lantern", { catalogId: null, version: "1.2.0" })], "install"],
    [[mod("lantern", { catalogId: "quillane/lantern", version: "1.2.0" })], "installed"],
    [[mod("lantern", { catalogId: "quillane/lantern", version: "1.1.0" })], "update"],
    [[mod("a", { catalogId: "quillane/lantern", version: "1.1.0" }), mod("b", { catalogId: "quillane/lantern", version: "1.2.0" })], "update"],
  ])("installed %j gives %s", (mods, want) => {
    expect(catalogState(lantern, byCatalogId(mods))).toBe(want);
  });

  it("keeps unchanged rows and icons of an earlier list", () => {
    const before = [
      { ...mod("a", { catalogId: null, version: null }), icon: { png: [1, 2, 3] } },
      { ...mod("b", { catalogId: null, version: null }), icon: { item: 4 } },
      mod("c", { catalogId: null, version: null }),
    ];
    const after = [
      { ...mod("a", { catalogId: null, version: null }), icon: { png: [1, 2, 3] }, enabled: false },
      { ...mod("b", { catalogId: null, version: null }), icon: { item: 4 } },
      { ...mod("c", { catalogId: null, version: null }), icon: { png: [9] } },
      mod("d", { catalogId: null, version: null }),
    ];
    const kept = keepUnchanged(before, after);
    expect(kept[0]).not.toBe(before[0]);
    expect(kept[0].enabled).toBe(false);
    expect(kept[0].icon).toBe(before[0].icon);
    expect(kept[1]).toBe(before[1]);
    expect(kept[2]).toBe(after[2]);
    expect(kept[3]).toBe(after[3]);
    // The same rows again give the earlier list itself; in another order, a new list.
    const again = before.map((m) => JSON.parse(JSON.stringify(m)));
    expect(keepUnchanged(before, again)).toBe(before);
    expect(keepUnchanged(before, [again[1], again[0], again[2]])).toEqual([before[1], before[0], before[2]]);
  });
});
