// The notice layer: toasts and the context menu in one element without a box
// of its own. It follows the modal dialog in front, because only content inside
// that dialog shows above its backdrop (and is not inert).
import { render } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { rootZoom } from "./zoom";
import { frontDialog, watchDialogs } from "../lib/dialogs";
import { useStore } from "../lib/store";
import { toasts } from "../lib/toast";
import { closeMenu, highlight, menu as menuStore, menuState, placeMenu, runItem, setMenuElement } from "./menu";

let layer: HTMLElement | null = null;
let stopDialogs: (() => void) | null = null;

/** Moves the layer to the menu's dialog, else the dialog in front, else the body. */
export function relocateNotices() {
  if (!layer) return;
  const menu = menuState();
  const host = (menu.open && menu.host) || frontDialog() || document.body;
  if (layer.parentNode !== host) host.appendChild(layer);
}

function Toasts() {
  const { list } = useStore(toasts);
  // Always there, even empty: a screen reader only reads what is added to a live region it already knows.
  return (
    <div class="toasts" role="status" aria-live="polite">
      {list.map((t) => (
        <div key={t.id} class={t.bad ? "toast window bad" : "toast window"} role={t.bad ? "alert" : undefined}>
          {t.text}
        </div>
      ))}
    </div>
  );
}

// One menu at a time in the page.
const itemId = (index: number) => `context-menu-item-${index}`;

function Menu() {
  const menu = useStore(menuStore);
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    setMenuElement(ref.current);
    return () => setMenuElement(null);
  });
  const opened = menu.open ? menu : null;
  useLayoutEffect(() => {
    const el = ref.current;
    if (!opened || !el) return;
    const { left, top } = placeMenu(
      opened.x,
      opened.y,
      el.offsetWidth,
      el.offsetHeight,
      window.innerWidth,
      window.innerHeight,
      rootZoom(),
    );
    el.style.left = `${left}px`;
    el.style.top = `${top}px`;
    el.focus({ preventScroll: true });
    // Placed once per opening; moving the highlight must not move the menu.
  }, [opened?.x, opened?.y, opened?.items]);
  if (!opened) return null;
  // The focus stays on the menu, which takes the keys; a screen reader follows the highlighted item through this.
  const current = opened.highlight >= 0 ? itemId(opened.highlight) : undefined;
  return (
    <div class="context-menu" role="menu" tabIndex={-1} ref={ref} aria-activedescendant={current}>
      {opened.items.map((item, i) =>
        item === "-" ? (
          <div key={i} class="separator" role="separator" />
        ) : (
          <div
            key={i}
            id={itemId(i)}
            role="menuitem"
            class={i === opened.highlight ? "item current" : "item"}
            aria-disabled={item.disabled ? "true" : undefined}
            onPointerMove={() => highlight(i)}
            onClick={() => runItem(i)}
          >
            <span class="label">{item.label}</span>
            {item.hint && <span class="hint">{item.hint}</span>}
          </div>
        ),
      )}
    </div>
  );
}

function Layer() {
  return (
    <>
      <Menu />
      <Toasts />
    </>
  );
}

/** Creates the layer in the body and keeps it where it shows; once per page. */
export function mountNotices() {
  if (layer) return;
  layer = document.createElement("div");
  layer.className = "notices";
  document.body.appendChild(layer);
  render(<Layer />, layer);
  toasts.subscribe(relocateNotices);
  menuStore.subscribe(relocateNotices);
  // A dialog that opens goes in front; one that closes would hide the layer with it.
  stopDialogs = watchDialogs(relocateNotices);
}

/** For tests: removes the layer so the next page life makes its own. */
export function unmountNotices() {
  if (!layer) return;
  render(null, layer);
  layer.remove();
  layer = null;
  stopDialogs?.();
  stopDialogs = null;
  closeMenu(false);
}
