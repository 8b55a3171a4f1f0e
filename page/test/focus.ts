// WebKit takes the focus from a control that becomes disabled and gives it to
// the body; happy-dom keeps it there. The tests see what the launcher's view does.
const CONTROLS = [HTMLButtonElement, HTMLInputElement, HTMLSelectElement, HTMLTextAreaElement];

function descriptor(proto: object | null): PropertyDescriptor | undefined {
  for (let p = proto; p; p = Object.getPrototypeOf(p)) {
    const d = Object.getOwnPropertyDescriptor(p, "disabled");
    if (d) return d;
  }
  return undefined;
}

let blurAtOnce = true;

/** The engine's later update: a control disabled while focused keeps the focus (as happy-dom keeps it) for this test. */
export function blurLater(): void {
  blurAtOnce = false;
}

export function blurWhenDisabled(): () => void {
  blurAtOnce = true;
  const kept = CONTROLS.map((kind) => {
    const own = Object.getOwnPropertyDescriptor(kind.prototype, "disabled");
    const found = descriptor(kind.prototype);
    if (!found?.set) return () => {};
    Object.defineProperty(kind.prototype, "disabled", {
      ...found,
      set(this: HTMLElement, on: boolean) {
        // Before the change: happy-dom lets no disabled control blur.
        if (on && blurAtOnce && document.activeElement === this) this.blur();
        found.set!.call(this, on);
      },
    });
    return () => (own ? Object.defineProperty(kind.prototype, "disabled", own) : delete (kind.prototype as any).disabled);
  });
  return () => kept.forEach((put) => put());
}

// WebKit's modal dialog takes the focus when shown (its first control that can
// take it, else the dialog box) and gives it back, when it closes, to the element
// that had it before; a control inside the closed (hidden) dialog keeps it until
// the engine's next update, after the "close" event's handlers and what they drew.
// happy-dom does none of this.
export function dialogFocusSteps(): () => void {
  const proto = HTMLDialogElement.prototype;
  const { showModal, close } = proto;
  const before = new WeakMap<HTMLDialogElement, Element>();
  proto.showModal = function (this: HTMLDialogElement) {
    const had = document.activeElement;
    showModal.call(this);
    if (had && had !== document.body) before.set(this, had);
    const first = [...this.querySelectorAll<HTMLElement>("button, input, select, textarea, [tabindex]")].find(
      (el) => !(el as HTMLButtonElement).disabled && !el.closest("dialog:not([open])"),
    );
    (first ?? this).focus();
  };
  proto.close = function (this: HTMLDialogElement, value?: string) {
    const wasOpen = this.open;
    close.call(this, value);
    const had = before.get(this);
    before.delete(this);
    if (wasOpen && had instanceof HTMLElement && had.isConnected) had.focus({ preventScroll: true });
    setTimeout(() => {
      const active = document.activeElement;
      if (active instanceof HTMLElement && this.contains(active) && !this.open) active.blur();
    });
  };
  return () => {
    proto.showModal = showModal;
    proto.close = close;
  };
}
