import { fireEvent, render, screen, within } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
import { FakeLauncher, Failure, flush, settle } from "../../../test/fake";
import { overview } from "../../lib/data";
import { dateText } from "../../lib/labels";
import { currentToasts } from "../../lib/toast";
import { overview as ov } from "../../../test/records";
import type { Remote } from "../../lib/types";
import { sizeText, VersionsView } from "./VersionsView";

const release = (tag: string, over: Partial<Remote> = {}): Remote => ({
  tag,
  id: tag.replace(/^v/, ""),
  name: `orvex ${tag}`,
  prerelease: false,
  published: "2024-03-05T10:00:00Z",
  size: 52_428_800,
  notes: null,
  available: true,
  installed: false,
  ...over,
});

const RELEASES = [release("v0.3.0"), release("v0.2.9", { installed: true }), release("v0.2.8", { available: false })];

function mount(props: Partial<Parameters<typeof VersionsView>[0]> = {}) {
  // onRefresh asks the launcher like the frame does, so its place in the call order shows.
  const onRefresh = vi.fn(async () => {
    await overview();
  });
  const view = render(<VersionsView ov={ov()} onRefresh={onRefresh} {...props} />);
  return { ...view, onRefresh };
}

const rowOf = (text: string) => screen.getByText(text).closest("li") as HTMLElement;
const toasts = () => currentToasts().map((t) => [t.text, t.bad]);


describe("Installed section", () => {
  it.each([
    [{}, ["None"]],
    [{ localBuild: "/src/orvex/build", localOk: true }, ["Local build", "/src/orvex/build"]],
    [{ localBuild: "/src/orvex/build", localOk: false }, ["Local build", "/src/orvex/build", "No orvex executable"]],
    [{ installed: ["0.2.9", "0.2.8"] }, ["orvex 0.2.9", "Newest", "Remove", "orvex 0.2.8", "Remove"]],
  ])("%j shows %j", async (over, texts) => {
    const fake = new FakeLauncher({ list_remote: [] });
    render(<VersionsView ov={ov(over)} onRefresh={async () => {}} />);
    await settle();
    const list = screen.getByText("Installed").nextElementSibling as HTMLElement;
    expect(Array.from(list.querySelectorAll(".title, .sub, .badge, button, .empty"), (e) => e.textContent)).toEqual(texts);
    expect(fake.commands()).toEqual(["list_remote"]);
  });
});

describe("release rows", () => {
  it.each([
    [52_428_800, "50.0 MB"],
    [1_000, "0.0 MB"],
    [null, ""],
  ])("size %s reads %j", (size, text) => {
    expect(sizeText(size)).toBe(text);
  });

  it.each([
    [null, ""],
    ["", ""],
    ["not a date", ""],
  ])("date %j reads empty", (published, text) => {
    expect(dateText(published)).toBe(text);
  });

  it.each([
    [{}, (d: string) => `${d} · 50.0 MB`],
    [{ size: null }, (d: string) => d],
    [{ size: null, published: null }, () => ""],
  ])("second line of %j", async (over, want) => {
    new FakeLauncher({ list_remote: [release("v1.0.0", over)] });
    render(<VersionsView ov={ov()} onRefresh={async () => {}} />);
    await settle();
    const date = new Intl.DateTimeFormat(undefined, { year: "numeric", month: "short", day: "numeric" }).format(
      new Date("2024-03-05T10:00:00Z"),
    );
    expect(rowOf("orvex v1.0.0").querySelector(".sub")!.textContent).toBe(want(date));
  });

  it("marks the first full release Latest, with the primary button, and shows each row's state", async () => {
    const rows = [release("v0.4.0-rc1", { prerelease: true }), ...RELEASES];
    new FakeLauncher({ list_remote: rows });
    render(<VersionsView ov={ov()} onRefresh={async () => {}} />);
    await settle();
    const read = (name: string) => {
      const row = rowOf(name);
      return {
        badges: Array.from(row.querySelectorAll(".badge"), (b) => b.textContent),
        button: row.querySelector("button")?.textContent ?? null,
        primary: row.querySelector("button")?.classList.contains("primary") ?? false,
      };
    };
    expect(read("orvex v0.4.0-rc1")).toEqual({ badges: ["Pre-release"], button: "Install", primary: false });
    expect(read("orvex v0.3.0")).toEqual({ badges: ["Latest"], button: "Install", primary: true });
    expect(read("orvex v0.2.9")).toEqual({ badges: ["Installed"], button: null, primary: false });
    expect(read("orvex v0.2.8")).toEqual({ badges: ["Unsupported platform"], button: null, primary: false });
  });

  it("shows no Latest badge when every release is a pre-release", async () => {
    new FakeLauncher({ list_remote: [release("v1.0-rc1", { prerelease: true }), release("v1.0-rc0", { prerelease: true })] });
    render(<VersionsView ov={ov()} onRefresh={async () => {}} />);
    await settle();
    expect(screen.queryByText("Latest")).toBeNull();
    expect(document.querySelector("button.primary")).toBeNull();
  });

  it("puts the release name and notes-free texts in as text", async () => {
    new FakeLauncher({ list_remote: [release("v1", { name: "<b>bold</b>" })] });
    render(<VersionsView ov={ov()} onRefresh={async () => {}} />);
    await settle();
    expect(screen.getByText("<b>bold</b>")).toBeTruthy();
    expect(document.querySelector("b")).toBeNull();
  });
});

describe("release list", () => {
  it("heads its section with a heading named Releases alone, its Refresh button beside it", async () => {
    new FakeLauncher({ list_remote: RELEASES });
    mount();
    await settle();
    const head = screen.getByRole("heading", { name: "Releases" });
    const refresh = screen.getByRole("button", { name: "Refresh" });
    expect(head.contains(refresh)).toBe(false);
    expect(head.parentElement).toBe(refresh.parentElement);
  });

  it.each([
    ["an error", new Failure("api.example: the server answered 403"), "api.example: the server answered 403", true],
    ["an empty list", [], "No releases.", false],
    ["rows", RELEASES, "orvex v0.3.0", false],
  ])("shows %s", async (_, answer, text, alert) => {
    new FakeLauncher({ list_remote: answer });
    render(<VersionsView ov={ov()} onRefresh={async () => {}} />);
    expect(screen.getByText("Loading", { selector: "li" })).toBeTruthy();
    await settle();
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(alert ? text : null);
    if (alert) expect(document.querySelectorAll(".versions-releases li")).toHaveLength(0);
  });

  it("asks once within ten minutes, shows the held list at once, and asks again on every refresh", async () => {
    const fake = new FakeLauncher({ list_remote: RELEASES });
    const first = render(<VersionsView ov={ov()} onRefresh={async () => {}} />);
    await settle();
    first.unmount();
    render(<VersionsView ov={ov()} onRefresh={async () => {}} />);
    expect(screen.getByText("orvex v0.3.0")).toBeTruthy(); // before any answer
    await settle();
    expect(fake.callsOf("list_remote")).toHaveLength(1);

    const held = fake.hold("list_remote");
    const refresh = screen.getByTitle("Refresh releases") as HTMLButtonElement;
    fireEvent.click(refresh);
    await settle();
    expect([refresh.textContent, refresh.disabled]).toEqual(["Loading", true]);
    await held.release([release("v0.3.1")]);
    await settle();
    expect([refresh.textContent, refresh.disabled]).toEqual(["Refresh", false]);
    expect(screen.getByText("orvex v0.3.1")).toBeTruthy();
    expect(fake.callsOf("list_remote")).toHaveLength(2);
  });

  it("keeps showing the error until a later list arrives", async () => {
    const fake = new FakeLauncher({ list_remote: new Failure("offline") });
    render(<VersionsView ov={ov()} onRefresh={async () => {}} />);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("offline");
    fake.answer("list_remote", RELEASES);
    fireEvent.click(screen.getByTitle("Refresh releases"));
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("orvex v0.3.0")).toBeTruthy();
  });

  it("subscribes to install progress while it lives", async () => {
    const fake = new FakeLauncher({ list_remote: [] });
    const view = render(<VersionsView ov={ov()} onRefresh={async () => {}} />);
    await settle();
    expect(fake.listening().sort()).toEqual(["install-progress", "version-installed"]);
    view.unmount();
    await settle();
    expect(fake.listening()).toEqual([]);
  });
});

describe("installing", () => {
  it("shows progress on that row only, disables every Install, then refreshes in order", async () => {
    const fake = new FakeLauncher({ list_remote: [release("v0.3.0"), release("v0.2.9")], overview: ov() });
    const { onRefresh } = mount();
    await settle();
    // A status text from before this install (the Play view's update) is not its own.
    await fake.emit("install-progress", ["v0.2.7", "Unpacking"]);
    const held = fake.hold("install_version");
    fireEvent.click(within(rowOf("orvex v0.3.0")).getByText("Install"));
    await settle();
    const buttons = () => Array.from(document.querySelectorAll(".versions-releases button:not([title])"));
    const read = () => buttons().map((b) => [b.textContent, (b as HTMLButtonElement).disabled, b.classList.contains("primary")]);
    expect(read()).toEqual([["Installing", true, false], ["Install", true, false]]);

    await fake.emit("install-progress", ["v0.3.0", "Downloading the checksums"]);
    expect(read()[0]).toEqual(["Downloading the checksums", true, false]);
    await fake.emit("install-progress", ["v0.3.0", "Unpacking"]);
    expect(read()[0][0]).toBe("Unpacking");

    fake.answer("list_remote", [release("v0.3.0", { installed: true }), release("v0.2.9")]);
    await held.release(null);
    await settle();
    expect(fake.commands()).toEqual(["list_remote", "install_version", "overview", "list_remote"]);
    expect(fake.callsOf("install_version")).toEqual([{ tag: "v0.3.0" }]);
    expect(onRefresh).toHaveBeenCalledTimes(1);
    expect(toasts()).toEqual([["Installed.", false]]);
    expect(read()).toEqual([["Install", false, false]]);
    expect(within(rowOf("orvex v0.3.0")).getByText("Installed")).toBeTruthy();
  });

  it("shows a failure as a bad toast and enables the buttons again", async () => {
    const fake = new FakeLauncher({
      list_remote: RELEASES,
      install_version: new Failure("SHA256SUMS has no entry for orvex-linux.tar.gz."),
    });
    const { onRefresh } = mount();
    await settle();
    await fake.emit("install-progress", ["v0.3.0", "Looking up the release"]);
    fireEvent.click(screen.getByText("Install"));
    await settle();
    expect(toasts()).toEqual([["SHA256SUMS has no entry for orvex-linux.tar.gz.", true]]);
    const button = within(rowOf("orvex v0.3.0")).getByRole("button") as HTMLButtonElement;
    expect([button.textContent, button.disabled, button.classList.contains("primary")]).toEqual(["Install", false, true]);
    expect(onRefresh).not.toHaveBeenCalled();
    expect(fake.commands()).toEqual(["list_remote", "install_version"]);
  });

  it("remembers a running install across visits, and the later visit shows it installed", async () => {
    const fake = new FakeLauncher({ list_remote: RELEASES });
    const held = fake.hold("install_version");
    const first = mount();
    await settle();
    fireEvent.click(screen.getByText("Install"));
    await settle();
    first.unmount();
    mount();
    await settle();
    const button = within(rowOf("orvex v0.3.0")).getByRole("button") as HTMLButtonElement;
    expect([button.textContent, button.disabled]).toEqual(["Installing", true]);
    await fake.emit("install-progress", ["v0.3.0", "Unpacking"]);
    expect(button.textContent).toBe("Unpacking");
    fake.answer("overview", ov());
    fake.answer("list_remote", [release("v0.3.0", { installed: true }), ...RELEASES.slice(1)]);
    // The launcher tells of the new version before it answers the install.
    await fake.emit("version-installed");
    await held.release(null);
    await settle();
    expect(fake.callsOf("install_version")).toHaveLength(1);
    expect(within(rowOf("orvex v0.3.0")).getByText("Installed")).toBeTruthy();
  });

  it("reloads the rows when another view's install ends, not when its own does", async () => {
    const fake = new FakeLauncher({ list_remote: RELEASES, overview: ov() });
    mount();
    await settle();
    await fake.emit("version-installed");
    await settle();
    expect(fake.callsOf("list_remote")).toHaveLength(2);

    const held = fake.hold("install_version");
    fireEvent.click(screen.getByText("Install"));
    await settle();
    await fake.emit("version-installed");
    await held.release(null);
    await settle();
    expect(fake.commands().slice(2)).toEqual(["install_version", "overview", "list_remote"]);
  });
});

describe("removing", () => {
  it.each([
    [null, ["remove_version", "overview", "list_remote"], []],
    [
      new Failure("The profile Speedrun uses version 0.2.8. Change it first."),
      ["remove_version"],
      [["The profile Speedrun uses version 0.2.8. Change it first.", true]],
    ],
  ])("answer %j: calls %j, toasts %j", async (answer, calls, wantToasts) => {
    const fake = new FakeLauncher({ list_remote: RELEASES, overview: ov() });
    const held = fake.hold("remove_version");
    mount({ ov: ov({ installed: ["0.2.9", "0.2.8"] }) });
    await settle();
    const remove = within(rowOf("orvex 0.2.8")).getByText("Remove") as HTMLButtonElement;
    fireEvent.click(remove);
    await settle();
    expect(remove.disabled).toBe(true);
    await held.release(answer);
    await flush();
    expect(fake.commands().slice(1)).toEqual(calls);
    expect(fake.callsOf("remove_version")).toEqual([{ id: "0.2.8" }]);
    expect(toasts()).toEqual(wantToasts);
    expect(remove.disabled).toBe(false);
  });
});

describe("focus", () => {
  // The pressed button is disabled while its action runs, and may go with it.
  it.each([
    ["a failed install keeps it on Install", new Failure("No space left."), () => within(rowOf("orvex v0.3.0")).getByRole("button")],
    ["an install that ends as Installed hands it to the next release's Install", null, () => within(rowOf("orvex v0.2.9")).getByRole("button")],
  ])("%s", async (_, answer, focused) => {
    const fake = new FakeLauncher({ list_remote: RELEASES, overview: ov() });
    mount();
    await settle();
    const held = fake.hold("install_version");
    const install = within(rowOf("orvex v0.3.0")).getByText("Install").closest("button")!;
    install.focus();
    fireEvent.click(install);
    await settle();
    fake.answer("list_remote", [release("v0.3.0", { installed: true }), release("v0.2.9")]);
    await held.release(answer);
    await flush();
    expect(document.activeElement).toBe(focused());
  });

  // Removing 0.2.9: the row goes, and with the last one the Installed list holds no control.
  const refresh = () => screen.getByTitle("Refresh releases");
  it.each([
    ["a removed version hands it to the row now in its place", ["0.2.9", "0.2.8"], {}, () => within(rowOf("orvex 0.2.8")).getByText("Remove").closest("button")],
    ["the last version removed hands it to the releases' first control", ["0.2.9"], {}, refresh],
    ["the last version removed beside a local build does too", ["0.2.9"], { localBuild: "/src/orvex/build", localOk: true }, refresh],
  ])("%s", async (_, installed, local, focused) => {
    const fake = new FakeLauncher({ list_remote: RELEASES, overview: ov(), remove_version: null });
    const { rerender, onRefresh } = mount({ ov: ov({ installed, ...local }) });
    const after = ov({ installed: installed.slice(1), ...local });
    onRefresh.mockImplementation(async () => rerender(<VersionsView ov={after} onRefresh={onRefresh} />));
    await settle();
    const remove = within(rowOf("orvex 0.2.9")).getByText("Remove").closest("button")!;
    remove.focus();
    fireEvent.click(remove);
    await flush();
    expect(fake.callsOf("remove_version")).toEqual([{ id: "0.2.9" }]);
    expect(document.activeElement).toBe(focused());
  });
});
