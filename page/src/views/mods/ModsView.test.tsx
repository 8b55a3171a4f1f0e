import { fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeLauncher, Failure, settle } from "../../../test/fake";
import { currentToasts } from "../../lib/toast";
import { overview } from "../../../test/records";
import type { Catalog, ModInfo, Overview } from "../../lib/types";
import { cat, mod } from "./fixtures";
import { resetIconObserver } from "./ModIcon";
import { ModsView } from "./ModsView";

const ov = (over: Partial<Overview> = {}): Overview =>
  overview({
    profiles: [
      { name: "Black", version: "latest", dataRoot: "", language: "", game: "" },
      { name: "White", version: "latest", dataRoot: "", language: "", game: "white" },
      { name: "Paris", version: "local", dataRoot: "", language: "fr", game: "" },
    ],
    installed: ["0.2.9"],
    ...over,
  });

const NO_CATALOG: Catalog = { mods: [], errors: [] };

function launcher(answers: Record<string, unknown> = {}) {
  return new FakeLauncher({
    mods_list: [],
    get_settings: { repo: "o/orvex", tokenSet: false, indexUrl: "", localBuild: null },
    catalog_list: NO_CATALOG,
    ...answers,
  });
}

function mount(props: Partial<Parameters<typeof ModsView>[0]> = {}) {
  const onSelect = vi.fn();
  const view = render(<ModsView ov={ov()} selected="Black" onSelect={onSelect} {...props} />);
  /** The frame selecting another profile (or sending another overview). */
  const show = (selected: string, next = ov()) => view.rerender(<ModsView ov={next} selected={selected} onSelect={onSelect} />);
  return { ...view, onSelect, show };
}

const rowOf = (text: string) => screen.getByText(text).closest("li") as HTMLElement;
const toasts = () => currentToasts().map((t) => [t.text, t.bad]);
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

beforeEach(() => {
  resetIconObserver();
});

describe("opening", () => {
  it("asks the mods, the settings and the catalogue, and shows the counts", async () => {
    const fake = launcher({
      mods_list: [mod("a"), mod("b", { enabled: false })],
      get_settings: { repo: "o/orvex", tokenSet: false, indexUrl: "https://mods.example/index.json", localBuild: null },
    });
    mount();
    expect(screen.getByText("Loading mod list")).toBeTruthy();
    await settle();
    expect([...fake.commands()].sort()).toEqual(["catalog_list", "get_settings", "mods_list"]);
    expect(fake.callsOf("mods_list")).toEqual([{ profile: "Black" }]);
    expect(screen.getByText("2 mods · 1 on")).toBeTruthy();
    expect(screen.getByText("From https://mods.example/index.json")).toBeTruthy();
    expect(screen.getByText("No mods available")).toBeTruthy();
  });

  it.each([
    [[], "0 mods · 0 on", "No mods"],
    [[mod("a")], "1 mod · 1 on", null],
  ])("list %j reads %s", async (mods, head, empty) => {
    launcher({ mods_list: mods });
    mount();
    await settle();
    expect(screen.getByText(head)).toBeTruthy();
    expect(screen.queryByText("No mods")?.textContent ?? null).toBe(empty);
  });

  it("shows no source line when the settings fail", async () => {
    launcher({ get_settings: new Failure("no settings") });
    mount();
    await settle();
    expect(screen.queryByText(/^From /)).toBeNull();
    expect(toasts()).toEqual([]);
  });
});

describe("installed rows", () => {
  // Black profile on "latest" with 0.2.9 installed.
  it.each([
    ["enabled", mod("a"), { on: true, title: "On", dim: false, badges: [], disabled: false }],
    ["disabled", mod("a", { enabled: false }), { on: false, title: "Off", dim: true, badges: [], disabled: false }],
    [
      "needs a newer game program",
      mod("a", { orvex: "0.3.0" }),
      { on: false, title: "Requires orvex 0.3.0 or later", dim: true, badges: ["Unavailable"], disabled: true },
    ],
    [
      "for White only",
      mod("a", { games: ["white"] }),
      { on: false, title: "Requires Kelvari White", dim: true, badges: ["Unavailable"], disabled: true },
    ],
    [
      "for neither game, without manifest",
      mod("a", { games: [], hasManifest: false }),
      { on: false, title: "Requires another game", dim: true, badges: ["No manifest", "Unavailable"], disabled: true },
    ],
  ])("%s", async (_, row, want) => {
    launcher({ mods_list: [row] });
    mount();
    await settle();
    const li = rowOf("a");
    const sw = within(li).getByRole("switch") as HTMLButtonElement;
    const unavailable = li.querySelector(".badge[title]");
    expect({
      on: sw.getAttribute("aria-checked") === "true",
      title: sw.title,
      dim: li.classList.contains("dim"),
      badges: Array.from(li.querySelectorAll(".badge"), (b) => b.textContent),
      disabled: sw.disabled,
    }).toEqual(want);
    if (unavailable) expect(unavailable.getAttribute("title")).toBe(want.title);
  });

  it("counts a mod that needs a newer program among the enabled ones", async () => {
    launcher({ mods_list: [mod("a", { orvex: "0.3.0" })] });
    mount();
    await settle();
    expect(screen.getByText("1 mod · 1 on")).toBeTruthy();
  });

  it("shows the folder under the name only when they differ, as text", async () => {
    launcher({ mods_list: [mod("lantern", { name: "<i>Lantern</i>" }), mod("same")] });
    mount();
    await settle();
    expect(rowOf("<i>Lantern</i>").querySelector(".sub")?.textContent).toBe("lantern");
    expect(rowOf("same").querySelector(".sub")).toBeNull();
    expect(document.querySelector("i")).toBeNull();
  });
});

describe("a long list", () => {
  it("draws only the rows near the scrolled area, and the rest as they come into view", async () => {
    const many = Array.from({ length: 2000 }, (_, i) => mod(`m${String(i).padStart(4, "0")}`, { enabled: i % 2 === 0 }));
    launcher({ mods_list: many });
    mount();
    await settle();
    expect(screen.getByText("2000 mods · 1000 on")).toBeTruthy();
    const list = document.querySelector(".mods-installed .rows") as HTMLElement;
    const drawn = () => Array.from(list.querySelectorAll("li:not(.spacer) .title"), (t) => t.textContent);
    expect(drawn()[0]).toBe("m0000");
    expect(drawn().length).toBeLessThan(60);
    list.scrollTop = 56 * 1000;
    fireEvent.scroll(list);
    await new Promise((r) => requestAnimationFrame(r));
    await settle();
    expect(drawn()).toContain("m1000");
    expect(drawn()).not.toContain("m0000");
    const spacers = Array.from(list.querySelectorAll<HTMLElement>("li.spacer"), (li) => parseInt(li.style.height));
    expect(spacers.reduce((a, b) => a + b, 0) + drawn().length * 56).toBe(2000 * 56);
  });
});

describe("changes", () => {
  it.each([
    ["success", null, ["mods_set_enabled", "mods_list"], []],
    ["failure", new Failure("Black is running. Close the game first."), ["mods_set_enabled"], [["Black is running. Close the game first.", true]]],
  ])("switch %s", async (_, answer, calls, want) => {
    const fake = launcher({ mods_list: [mod("a")] });
    mount();
    await settle();
    const held = fake.hold("mods_set_enabled");
    const sw = screen.getByRole("switch") as HTMLButtonElement;
    fireEvent.click(sw);
    await settle();
    expect(sw.disabled).toBe(true);
    fake.answer("mods_list", [mod("a", { enabled: false })]);
    await held.release(answer);
    await settle();
    expect(fake.commands().slice(3)).toEqual(calls);
    expect(fake.callsOf("mods_set_enabled")).toEqual([{ profile: "Black", folder: "a", enabled: false }]);
    expect(toasts()).toEqual(want);
    expect(sw.disabled).toBe(false);
    expect(sw.getAttribute("aria-checked")).toBe(answer === null ? "false" : "true");
  });

  it("locks every change while the profile's game runs, but opens the folder", async () => {
    const fake = launcher({ mods_list: [mod("a")], open_folder: null, catalog_list: { mods: [cat("quillane/x")], errors: [] } });
    mount({ ov: ov({ running: ["Black"] }) });
    await settle();
    expect(screen.getByText("Close the game to change mods.")).toBeTruthy();
    const disabled = (b: HTMLElement) => (b as HTMLButtonElement).disabled;
    expect(
      [button("Add .bw file"), button("Add folder"), screen.getByRole("switch"), button("Remove a"), button("Install x")].map(disabled),
    ).toEqual([true, true, true, true, true]);
    fireEvent.click(button("Open folder"));
    await settle();
    expect(fake.callsOf("open_folder")).toEqual([{ what: "mods", profile: "Black" }]);
  });

  it("adds a package after its preview", async () => {
    const fake = launcher({
      "plugin:dialog|open": "/home/u/Cool Mod.bw",
      mods_inspect: { name: "Cool", files: 3, bytes: 1_572_864 },
      mods_add: "Cool Mod",
    });
    mount();
    await settle();
    fireEvent.click(button("Add .bw file"));
    await settle();
    expect(fake.callsOf("plugin:dialog|open")).toEqual([
      { options: { title: "Add mod", directory: false, multiple: false, filters: [{ name: "Mod package", extensions: ["bw"] }] } },
    ]);
    expect(fake.callsOf("mods_inspect")).toEqual([{ path: "/home/u/Cool Mod.bw" }]);
    const dialog = screen.getByText("Add mod?").closest("dialog")!;
    expect(dialog.open).toBe(true);
    expect(within(dialog).getByText("Cool: 3 files, 1.5 MB")).toBeTruthy();

    fake.answer("mods_add", new Failure("A mod named Cool Mod is already installed."));
    fireEvent.click(within(dialog).getByText("Add"));
    await settle();
    expect(dialog.open).toBe(true);
    expect(toasts()).toEqual([["A mod named Cool Mod is already installed.", true]]);

    fake.answer("mods_add", "Cool Mod");
    fireEvent.click(within(dialog).getByText("Add"));
    await settle();
    expect(dialog.open).toBe(false);
    expect(fake.commands().slice(-3)).toEqual(["mods_add", "mods_add", "mods_list"]);
    expect(fake.callsOf("mods_add")[1]).toEqual({ profile: "Black", path: "/home/u/Cool Mod.bw" });
    expect(toasts().at(-1)).toEqual(["Mod added.", false]);
  });

  it.each([
    ["a cancelled file dialog", null, { name: "x", files: 1, bytes: 1 }, [], []],
    ["a package the launcher refuses", "/x.bw", new Failure("That file is not a mod package."), ["mods_inspect"], [["That file is not a mod package.", true]]],
  ])("opens no add dialog after %s", async (_, picked, inspect, calls, want) => {
    const fake = launcher({ "plugin:dialog|open": picked, mods_inspect: inspect });
    mount();
    await settle();
    fireEvent.click(button("Add .bw file"));
    await settle();
    expect(fake.commands().slice(3).filter((c) => !c.startsWith("plugin:"))).toEqual(calls);
    expect(screen.queryByText("Add mod?")).toBeNull();
    expect(toasts()).toEqual(want);
    expect(button("Add .bw file").disabled).toBe(false);
  });

  it("sends nothing when the add dialog is cancelled", async () => {
    const fake = launcher({ "plugin:dialog|open": "/p.bw", mods_inspect: { name: "P", files: 1, bytes: 10 } });
    mount();
    await settle();
    fireEvent.click(button("Add .bw file"));
    await settle();
    fireEvent.click(screen.getByText("Cancel"));
    await settle();
    expect(fake.callsOf("mods_add")).toEqual([]);
    expect(document.querySelector("dialog[open]")).toBeNull();
  });

  it("adds a folder", async () => {
    const fake = launcher({ "plugin:dialog|open": "/home/u/lantern", mods_add: "lantern" });
    mount();
    await settle();
    fireEvent.click(button("Add folder"));
    await settle();
    expect(fake.callsOf("plugin:dialog|open")).toEqual([
      { options: { title: "Add mod folder", directory: true, multiple: false, filters: [] } },
    ]);
    expect(fake.callsOf("mods_add")).toEqual([{ profile: "Black", path: "/home/u/lantern" }]);
    expect(fake.commands().slice(-2)).toEqual(["mods_add", "mods_list"]);
    expect(toasts()).toEqual([["Mod added.", false]]);
  });

  it("removes a mod after asking", async () => {
    const fake = launcher({ mods_list: [mod("lantern", { name: "Lantern" })], mods_remove: null });
    mount();
    await settle();
    fireEvent.click(button("Remove Lantern"));
    await settle();
    const dialog = screen.getByText("Remove Lantern?").closest("dialog")!;
    expect(within(dialog).getByText("Deletes the mod folder from this profile.")).toBeTruthy();
    fireEvent.click(within(dialog).getByText("Cancel"));
    await settle();
    expect(dialog.open).toBe(false);
    expect(fake.callsOf("mods_remove")).toEqual([]);

    fireEvent.click(button("Remove Lantern"));
    await settle();
    fake.answer("mods_list", []);
    fireEvent.click(within(dialog).getByText("Remove"));
    await settle();
    expect(fake.callsOf("mods_remove")).toEqual([{ profile: "Black", folder: "lantern" }]);
    expect(fake.commands().slice(-2)).toEqual(["mods_remove", "mods_list"]);
    expect(dialog.open).toBe(false);
    expect(screen.getByText("No mods")).toBeTruthy();
  });
});

describe("focus", () => {
  // "Add .bw file" is disabled from the file dialog to the package's preview, and
  // a neighbour holds the focus for it: the add dialog gives it back however it closes.
  it.each<[string, (dialog: HTMLDialogElement) => void]>([
    ["Escape", (dialog) => dialog.close()],
    ["Cancel", (dialog) => void fireEvent.click(within(dialog).getByText("Cancel"))],
    ["Add", (dialog) => void fireEvent.click(within(dialog).getByText("Add"))],
  ])("the add dialog closed by %s gives the focus back to Add .bw file", async (_, close) => {
    const fake = launcher({ "plugin:dialog|open": "/p.bw", mods_add: "P" });
    mount();
    await settle();
    const inspecting = fake.hold("mods_inspect");
    const add = button("Add .bw file");
    add.focus();
    // Twice: the second press is the user's own again, which the closed dialog leaves alone.
    for (let round = 0; round < 2; round++) {
      fireEvent.click(add);
      await settle();
      expect(add.disabled).toBe(true);
      // Add folder is disabled too: the view's next control holds the focus meanwhile.
      expect(document.activeElement).toBe(button("Open folder"));
      await inspecting.release({ name: "P", files: 1, bytes: 10 });
      await settle();
      const dialog = screen.getByText("Add mod?").closest("dialog")!;
      expect(dialog.open).toBe(true);
      close(dialog);
      await settle();
      await settle();
      expect(dialog.open).toBe(false);
      expect(document.activeElement).toBe(add);
    }
  });

  // Space or Enter on a control runs its action; the control is disabled, or its
  // row goes, while the action runs: the focus stays with the control or its row.
  it.each([
    ["a switch keeps it", "a", () => screen.getByRole("switch", { name: "a" }), false, () => screen.getByRole("switch", { name: "a" })],
    ["a removed mod hands it to the row now in its place", "a", () => within(rowOf("a")).getByRole("button", { name: "Remove a" }), true, () => screen.getByRole("switch", { name: "b" })],
  ])("%s", async (_, folder, control, viaDialog, expected) => {
    const fake = launcher({ mods_list: [mod("a"), mod("b")], mods_remove: null });
    mount();
    await settle();
    const pressed = control();
    pressed.focus();
    const change = fake.hold(viaDialog ? "mods_remove" : "mods_set_enabled");
    fireEvent.click(pressed);
    await settle();
    if (viaDialog) {
      const confirm = within(document.querySelector("dialog[open]") as HTMLElement).getByText("Remove");
      confirm.focus();
      fireEvent.click(confirm);
      await settle();
    }
    fake.answer("mods_list", viaDialog ? [mod("b")] : [mod(folder, { enabled: false }), mod("b")]);
    await change.release(null);
    await settle();
    expect(document.activeElement).toBe(expected());
  });
});

describe("focus in a long list", () => {
  const names = Array.from({ length: 200 }, (_, i) => `Installed mod ${String(i).padStart(3, "0")}`);
  const list = () => document.querySelector(".mods-installed .rows") as HTMLElement;
  const drawn = () => Array.from(list().querySelectorAll("li:not(.spacer) .title"), (t) => t.textContent);
  const scrollTo = async (top: number) => {
    list().scrollTop = top;
    fireEvent.scroll(list());
    await new Promise((r) => requestAnimationFrame(r));
    await settle();
  };

  it("follows a switched mod to its place in the other group, so a second press changes it back", async () => {
    const fake = launcher({ mods_list: names.map((n) => mod(n)), mods_set_enabled: null });
    mount();
    await settle();
    const first = screen.getByRole("switch", { name: names[0] });
    first.focus();
    // The launcher lists the mods that are on first: the switched one goes last, far out of the drawn rows.
    fake.answer("mods_list", [...names.slice(1).map((n) => mod(n)), mod(names[0], { enabled: false })]);
    const scrolled = vi.spyOn(HTMLElement.prototype, "scrollIntoView");
    fireEvent.click(first);
    await settle();
    const moved = document.activeElement as HTMLElement;
    expect([moved.getAttribute("aria-label"), moved.getAttribute("aria-checked")]).toEqual([names[0], "false"]);
    expect(scrolled.mock.contexts.slice(-2)).toEqual([moved.closest("li"), moved]);
    scrolled.mockRestore();

    fake.answer("mods_list", names.map((n) => mod(n)));
    fireEvent.click(moved);
    await settle();
    expect(fake.callsOf("mods_set_enabled").map((c) => [c.folder, c.enabled])).toEqual([
      [names[0], false],
      [names[0], true],
    ]);
    expect(document.activeElement?.getAttribute("aria-label")).toBe(names[0]);
    expect(screen.getByText("200 mods · 200 on")).toBeTruthy();
  });

  it("keeps the focused row drawn while the list scrolls away from it, and lets it go for another control", async () => {
    launcher({ mods_list: names.map((n) => mod(n)) });
    mount();
    await settle();
    const sw = screen.getByRole("switch", { name: names[3] });
    sw.focus();
    await scrollTo(56 * 150);
    expect(drawn()).toContain(names[150]);
    expect(drawn()).toContain(names[3]);
    expect(document.activeElement).toBe(sw);
    // The rows keep their places: the spacers and rows drawn still add up to the whole list.
    const spacers = Array.from(list().querySelectorAll<HTMLElement>("li.spacer"), (li) => parseInt(li.style.height));
    expect(spacers.reduce((a, b) => a + b, 0) + drawn().length * 56).toBe(200 * 56);

    screen.getByRole("switch", { name: names[150] }).focus();
    await scrollTo(56 * 151);
    expect(drawn()).not.toContain(names[3]);
  });
});

describe("profiles", () => {
  it("drops a list that arrives for a profile no longer selected, and keeps it for a return", async () => {
    const fake = launcher();
    const held = fake.hold("mods_list");
    const view = mount();
    await settle();
    view.show("White");
    await settle();
    await held.release(new Failure("late failure")); // Black's, no longer shown
    await held.release([mod("white-mod")]);
    await settle();
    expect(screen.getByText("white-mod")).toBeTruthy();
    expect(toasts()).toEqual([]);

    fake.answer("mods_list", [mod("black-mod")]);
    view.show("Black");
    await settle();
    expect(screen.getByText("black-mod")).toBeTruthy();
    view.show("White");
    // White's list is shown at once from the page's memory.
    expect(screen.getByText("white-mod")).toBeTruthy();
    expect(fake.callsOf("mods_list").map((a) => a.profile)).toEqual(["Black", "White", "Black", "White"]);
  });

  it("keeps the newer of two answers for one profile", async () => {
    const fake = launcher();
    const held = fake.hold("mods_list");
    const view = mount();
    await settle();
    view.show("White");
    view.show("Black");
    await settle();
    await held.release([mod("old")]); // first Black ask
    await held.release([mod("white")]);
    await settle();
    expect(screen.queryByText("old")).toBeNull();
    await held.release([mod("new")]);
    await settle();
    expect(screen.getByText("new")).toBeTruthy();
  });

  it("selects a profile from the bar", async () => {
    launcher();
    const { onSelect } = mount();
    await settle();
    const select = screen.getByLabelText("Profile") as HTMLSelectElement;
    expect(Array.from(select.options, (o) => o.value)).toEqual(["Black", "White", "Paris"]);
    select.value = "Paris";
    fireEvent.change(select);
    expect(onSelect).toHaveBeenCalledWith("Paris");
  });
});

describe("catalogue", () => {
  const CATALOG: Catalog = {
    mods: [
      cat("quillane/lantern", { name: "Lantern", names: { fr: "Lanterne" }, descriptions: { fr: "Lumières" }, official: true, multiplayer: true, hasCode: true, index: 2 }),
      cat("quillane/rain", { name: "Rain", games: ["white"], size: 1_500, index: 0 }),
      cat("quillane/sun", { name: "Sun", version: "2.0.0", index: 1 }),
      cat("quillane/moon", { name: "Moon", version: "1.0.0", index: 3 }),
    ],
    errors: [{ entry: "quillane/broken", error: "mod.json: missing id" }],
  };
  const INSTALLED = [
    mod("sun", { catalogId: "quillane/sun", version: "1.0.0" }),
    mod("moon", { catalogId: "quillane/moon", version: "1.0.0" }),
  ];

  const actionOf = (name: string) => {
    const area = rowOf(name).querySelector(".mods-catalog-action")!;
    const b = area.querySelector("button");
    return {
      text: area.textContent,
      primary: b?.classList.contains("primary") ?? false,
      disabled: b?.disabled ?? null,
      tip: area.querySelector("[title]")?.getAttribute("title") ?? null,
    };
  };

  it("draws each row's texts, badges and action", async () => {
    launcher({ catalog_list: CATALOG, mods_list: INSTALLED });
    mount();
    await settle();
    const lantern = rowOf("Lantern");
    expect(Array.from(lantern.querySelectorAll(".badge"), (b) => [b.textContent, b.getAttribute("title")])).toEqual([
      ["Official", null],
      ["Multiplayer", null],
      ["Code", "Runs custom code in the game"],
    ]);
    expect(lantern.querySelector(".sub")?.textContent).toBe("Ada · 1.0.0 · 2.0 MB");
    expect(lantern.querySelector(".mods-description")?.textContent).toBe("Does things");
    expect(rowOf("Rain").querySelector(".sub")?.textContent).toBe("Ada · 1.0.0 · 1 KB · White only");
    expect(actionOf("Lantern")).toEqual({ text: "Install", primary: false, disabled: false, tip: null });
    expect(actionOf("Rain")).toEqual({ text: "Unavailable", primary: false, disabled: true, tip: "Requires Kelvari White" });
    expect(actionOf("Sun")).toEqual({ text: "Update", primary: true, disabled: false, tip: null });
    expect(actionOf("Moon")).toEqual({ text: "Installed", primary: false, disabled: null, tip: null });
    expect(screen.getByText("quillane/broken: mod.json: missing id")).toBeTruthy();
  });

  it("shows the French names to a French profile", async () => {
    launcher({ catalog_list: CATALOG });
    mount({ selected: "Paris" });
    await settle();
    expect(rowOf("Lanterne").querySelector(".mods-description")?.textContent).toBe("Lumières");
    expect(screen.getByText("Rain")).toBeTruthy();
  });

  it.each([
    ["Lantern", "install", { profile: "Black", index: 2, id: "quillane/lantern" }, "Lantern installed."],
    ["Sun", "update", { profile: "Black", index: 1, id: "quillane/sun" }, "Sun updated."],
  ])("%s: %s with its index and id, one at a time", async (name, _, args, done) => {
    const fake = launcher({ catalog_list: CATALOG, mods_list: INSTALLED });
    mount();
    await settle();
    const held = fake.hold("catalog_install");
    fireEvent.click(rowOf(name).querySelector(".mods-catalog-action button")!);
    await settle();
    expect(actionOf(name)).toMatchObject({ text: "Installing", disabled: true });
    expect(actionOf(name === "Sun" ? "Lantern" : "Sun")).toMatchObject({ disabled: true });
    await held.release("folder");
    await settle();
    expect(fake.callsOf("catalog_install")).toEqual([args]);
    expect(fake.commands().slice(-2)).toEqual(["catalog_install", "mods_list"]);
    expect(toasts()).toEqual([[done, false]]);
    expect(actionOf("Lantern").disabled).toBe(false);
  });

  it("hands the focus of an Install that becomes the Installed badge to the next row's button", async () => {
    const fake = launcher({ catalog_list: CATALOG, mods_list: INSTALLED, catalog_install: "lantern" });
    mount();
    await settle();
    const install = rowOf("Lantern").querySelector<HTMLButtonElement>(".mods-catalog-action button")!;
    install.focus();
    fake.answer("mods_list", [...INSTALLED, mod("lantern", { catalogId: "quillane/lantern", version: "1.0.0" })]);
    fireEvent.click(install);
    await settle();
    expect(actionOf("Lantern").text).toBe("Installed");
    // Rain's button cannot be used in this profile; Sun's is the next one.
    expect(document.activeElement).toBe(button("Update Sun"));
  });

  it("shows a failed install as a bad toast and frees the buttons", async () => {
    launcher({ catalog_list: CATALOG, catalog_install: new Failure("That mod is no longer in the index.") });
    mount();
    await settle();
    fireEvent.click(rowOf("Lantern").querySelector(".mods-catalog-action button")!);
    await settle();
    expect(toasts()).toEqual([["That mod is no longer in the index.", true]]);
    expect(actionOf("Lantern")).toMatchObject({ text: "Install", disabled: false });
  });

  it("keeps a running install across visits", async () => {
    const fake = launcher({ catalog_list: CATALOG });
    const held = fake.hold("catalog_install");
    const first = mount();
    await settle();
    fireEvent.click(rowOf("Lantern").querySelector(".mods-catalog-action button")!);
    await settle();
    first.unmount();
    mount();
    await settle();
    expect(actionOf("Lantern")).toMatchObject({ text: "Installing", disabled: true });
    await held.release("Lantern");
    await settle();
    expect(actionOf("Lantern")).toMatchObject({ text: "Install", disabled: false });
    expect(toasts()).toEqual([["Lantern installed.", false]]);
  });

  it("is asked once per page life, and again by the refresh button, which keeps the focus", async () => {
    const fake = launcher({ catalog_list: CATALOG });
    const first = mount();
    await settle();
    first.unmount();
    mount();
    expect(screen.getByText("Lantern")).toBeTruthy();
    await settle();
    expect(fake.callsOf("catalog_list")).toHaveLength(1);

    const held = fake.hold("catalog_list");
    button("Refresh").focus();
    fireEvent.click(button("Refresh"));
    await settle();
    expect(button("Refresh").disabled).toBe(true);
    await held.release(new Failure("raw.example: the server answered 404"));
    await settle();
    expect(screen.getByText("Could not load mod list: raw.example: the server answered 404")).toBeTruthy();
    expect(screen.getByText("Lantern")).toBeTruthy(); // the older catalogue stays
    expect(button("Refresh").disabled).toBe(false);
    expect(fake.callsOf("catalog_list")).toHaveLength(2);
    expect(document.activeElement).toBe(button("Refresh"));
  });

  it("shows nothing but the error when no catalogue ever came", async () => {
    launcher({ catalog_list: new Failure("The mod index does not read: bad") });
    mount();
    await settle();
    expect(screen.getByText("Could not load mod list: The mod index does not read: bad")).toBeTruthy();
    expect(document.querySelector(".mods-catalog ul")).toBeNull();
  });
});

describe("icons", () => {
  let near: (box: Element) => void;
  let urls: string[];
  let revoked: string[];

  beforeEach(() => {
    const boxes = new Map<Element, (e: unknown[]) => void>();
    near = (box) => boxes.get(box)?.([{ target: box, isIntersecting: true }]);
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        constructor(private callback: (e: unknown[]) => void) {}
        observe(box: Element) {
          boxes.set(box, this.callback);
        }
        unobserve(box: Element) {
          boxes.delete(box);
        }
        disconnect() {}
      },
    );
    urls = [];
    revoked = [];
    let n = 0;
    vi.spyOn(URL, "createObjectURL").mockImplementation(() => {
      const url = `blob:icon-${++n}`;
      urls.push(url);
      return url;
    });
    vi.spyOn(URL, "revokeObjectURL").mockImplementation((url) => void revoked.push(url));
  });

  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  const showAll = async () => {
    for (const box of Array.from(document.querySelectorAll(".mod-icon"))) near(box);
    await settle();
    await settle();
  };
  const pictureOf = (name: string) => rowOf(name).querySelector("img")?.getAttribute("src") ?? null;

  it("resolves pictures only when near the view, from png bytes, item and species art", async () => {
    const fake = launcher({
      mods_list: [
        mod("png", { icon: { png: [137, 80, 78, 71] } }),
        mod("item", { icon: { item: 17 } }),
        mod("species", { icon: { species: 495 } }),
        mod("none"),
      ],
      item_art: [1, 2],
      species_art: [3, 4],
    });
    mount({ selected: "White" });
    await settle();
    expect(fake.commands().filter((c) => c.endsWith("_art"))).toEqual([]);
    expect(urls).toEqual([]);
    await showAll();
    expect(fake.callsOf("item_art")).toEqual([{ item: 17 }]);
    expect(fake.callsOf("species_art")).toEqual([{ species: 495, game: "white" }]);
    expect([pictureOf("png"), pictureOf("item"), pictureOf("species"), pictureOf("none")]).toEqual([
      "blob:icon-1",
      "blob:icon-2",
      "blob:icon-3",
      null,
    ]);
  });

  it("releases its own pictures when they change or the view goes, never the art caches'", async () => {
    const fake = launcher({ mods_list: [mod("a", { icon: { png: [1] } }), mod("b", { icon: { item: 1 } })], item_art: [9] });
    const view = mount();
    await settle();
    await showAll();
    expect(urls).toEqual(["blob:icon-1", "blob:icon-2"]);

    // The same list again keeps the picture; a new icon replaces it.
    const relist = async (list: ModInfo[]) => {
      fake.answer("mods_list", list);
      fireEvent.click(within(rowOf("b")).getByRole("switch"));
      await settle();
      await settle();
    };
    fake.answer("mods_set_enabled", null);
    await relist([mod("a", { icon: { png: [1] } }), mod("b", { icon: { item: 1 } })]);
    expect(revoked).toEqual([]);
    await relist([mod("a", { icon: { png: [2] } }), mod("b", { icon: { item: 1 } })]);
    expect(revoked).toEqual(["blob:icon-1"]);
    expect(pictureOf("a")).toBe("blob:icon-3");

    view.unmount();
    expect(revoked).toEqual(["blob:icon-1", "blob:icon-3"]);
  });

  it("drops species art that arrives after the game changed, and keeps pictures that do not depend on it", async () => {
    const fake = launcher({
      mods_list: [mod("s", { icon: { species: 495 } }), mod("p", { icon: { png: [1] } }), mod("i", { icon: { item: 3 } })],
      item_art: [5],
    });
    const held = fake.hold("species_art");
    const mine = (game: string) =>
      ov({ profiles: [{ name: "Mine", version: "latest", dataRoot: "", language: "", game }] });
    const view = mount({ ov: mine(""), selected: "Mine" });
    await settle();
    await showAll();
    const kept = [pictureOf("p"), pictureOf("i")];
    view.show("Mine", mine("white"));
    await settle();
    expect(fake.callsOf("species_art")).toEqual([
      { species: 495, game: "black" },
      { species: 495, game: "white" },
    ]);
    expect([pictureOf("p"), pictureOf("i")]).toEqual(kept);
    expect(revoked).toEqual([]);
    await held.release([7]); // the Black picture, too late
    await settle();
    expect(pictureOf("s")).toBeNull();
    await held.release([8]);
    await settle();
    expect(urls).toHaveLength(4);
    expect(pictureOf("s")).toBe(urls[3]);
  });

  it("drops a picture that fails to load", async () => {
    launcher({ mods_list: [mod("a", { icon: { png: [1] } })] });
    mount();
    await settle();
    await showAll();
    fireEvent.error(rowOf("a").querySelector("img")!);
    await settle();
    expect(pictureOf("a")).toBeNull();
    expect(rowOf("a").querySelector(".mod-icon svg")).toBeTruthy();
  });
});
