// Render and update times of the Mods view (2000 mods with icons) and the
// Versions view (100 releases) in happy-dom. Each figure is one synchronous
// stretch of work on the page's thread: the answer arriving, the render and
// its effects. Prints the median and the worst of several runs.
import { act, fireEvent, render, screen } from "@testing-library/preact";
import { beforeEach, it } from "vitest";
import { FakeLauncher, settle } from "../test/fake";
import { overview } from "../test/records";
import { resetDataCaches } from "../src/lib/data";
import { resetIconObserver } from "../src/views/mods/ModIcon";
import { ModsView } from "../src/views/mods/ModsView";
import { resetStores } from "../src/lib/store";
import { VersionsView } from "../src/views/versions/VersionsView";
import { benchAnswers, manyMods } from "./data";
import { ICON_PNG } from "./icon";

const RUNS = Number(process.env.RUNS ?? 5);
const MODS = 2000;
const figures: string[] = [];

async function timed(work: () => Promise<void>): Promise<number> {
  const start = performance.now();
  await work();
  return performance.now() - start;
}

function report(what: string, times: number[]) {
  const sorted = [...times].sort((a, b) => a - b);
  const line = `${what}: median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms, worst ${sorted.at(-1)!.toFixed(1)} ms`;
  figures.push(line);
  console.log(line);
}

// Icons become "near" only when told, like rows scrolled into view.
let boxes: Element[] = [];
let notify: ((entries: unknown[]) => void) | null = null;
class Observer {
  constructor(callback: (entries: unknown[]) => void) {
    notify = callback;
  }
  observe(box: Element) {
    boxes.push(box);
  }
  unobserve() {}
  disconnect() {}
}
(globalThis as any).IntersectionObserver = Observer;

beforeEach(() => {
  resetIconObserver();
  resetDataCaches();
  resetStores();
  boxes = [];
});

const ov = overview({
  profiles: [
    { name: "Black", version: "latest", dataRoot: "", language: "", game: "" },
    { name: "White", version: "latest", dataRoot: "", language: "fr", game: "white" },
  ],
  installed: ["0.2.9"],
});

it("Mods view, 2000 mods", async () => {
  const first: number[] = [];
  const toggle: number[] = [];
  const profile: number[] = [];
  const scroll: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    resetStores();
    resetIconObserver();
    resetDataCaches();
    boxes = [];
    const fake = new FakeLauncher(benchAnswers(MODS, 300, 100, ICON_PNG));
    const held = fake.hold("mods_list");
    const view = render(<ModsView ov={ov} selected="Black" onSelect={() => {}} />);
    await settle();
    const list = manyMods(MODS, "Black");
    first.push(await timed(() => held.release(list).then(settle)));

    // One switch: the command, then the whole list again with one row changed.
    const changed = list.map((m, i) => (i === 1 ? { ...m, enabled: !m.enabled } : m));
    fake.answer("mods_list", JSON.parse(JSON.stringify(changed)));
    const sw = screen.getAllByRole("switch")[1];
    toggle.push(await timed(async () => {
      fireEvent.click(sw);
      await settle();
      await settle();
    }));

    // The first screenful of icons comes near (a scroll brings in about as many).
    scroll.push(await timed(async () => {
      await act(async () => {
        notify?.(boxes.slice(0, 40).map((target) => ({ target, isIntersecting: true })));
      });
      await settle();
    }));

    // Another profile with its own 2000 mods, then back (held list shown at once).
    fake.answer("mods_list", (args: { profile: string }) => manyMods(MODS, args.profile));
    await act(async () => view.rerender(<ModsView ov={ov} selected="White" onSelect={() => {}} />));
    await settle();
    profile.push(await timed(async () => {
      await act(async () => view.rerender(<ModsView ov={ov} selected="Black" onSelect={() => {}} />));
    }));
    view.unmount();
  }
  report("mods list of 2000 arrives and draws", first);
  report("one switch: command, list again, redraw", toggle);
  report("40 icons come into view", scroll);
  report("profile change to a held 2000-mod list", profile);
});

it("Versions view, 100 releases", async () => {
  const first: number[] = [];
  const progress: number[] = [];
  const refresh: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    resetDataCaches();
    resetStores();
    const fake = new FakeLauncher(benchAnswers(0, 0, 100, ICON_PNG));
    const answer = benchAnswers(0, 0, 100, ICON_PNG).list_remote;
    const held = fake.hold("list_remote");
    const view = render(<VersionsView ov={ov} onRefresh={async () => {}} />);
    await settle();
    first.push(await timed(() => held.release(answer).then(settle)));
    const installing = fake.hold("install_version");
    fireEvent.click(screen.getAllByText("Install")[0]);
    await settle();
    progress.push(await timed(() => fake.emit("install-progress", ["v0.10.0", "Downloading orvex"])));
    await installing.release(null);
    await settle();
    fake.answer("list_remote", answer);
    refresh.push(await timed(async () => {
      fireEvent.click(screen.getByTitle("Refresh releases"));
      await settle();
    }));
    view.unmount();
  }
  report("release list of 100 arrives and draws", first);
  report("one progress event redraws", progress);
  report("refresh with 100 rows", refresh);
  console.log("\n" + figures.join("\n"));
});
