// A mod's or catalogue mod's picture. Pictures are resolved only when their box
// comes near the visible part of the list: a list of thousands of mods would
// otherwise make thousands of pictures (and art requests) at once.
import { useEffect, useRef, useState } from "preact/hooks";
import { itemArt, pngUrl, speciesArt } from "../../lib/data";
import { Icon } from "../../lib/icon";
import type { UiIcon } from "../../lib/types";

type Near = () => void;

// One observer for every icon box; each box is told once, then forgotten.
let observer: IntersectionObserver | null = null;
const waiting = new Map<Element, Near>();

function whenNear(box: Element, near: Near): () => void {
  if (typeof IntersectionObserver !== "function") {
    near();
    return () => {};
  }
  observer ??= new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        const call = waiting.get(entry.target);
        waiting.delete(entry.target);
        observer?.unobserve(entry.target);
        call?.();
      }
    },
    { rootMargin: "400px 0px" },
  );
  waiting.set(box, near);
  observer.observe(box);
  return () => {
    waiting.delete(box);
    observer?.unobserve(box);
  };
}

/** For tests: a fresh observer per test. */
export function resetIconObserver() {
  observer?.disconnect();
  observer = null;
  waiting.clear();
}

export function ModIcon({ icon, game }: { icon: UiIcon | null; game: "black" | "white" }) {
  const box = useRef<HTMLSpanElement>(null);
  const [near, setNear] = useState(false);
  const [src, setSrc] = useState<string | null>(null);

  useEffect(() => whenNear(box.current!, () => setNear(true)), []);

  // Only species art differs by game: a png or item picture stays (and is not
  // made and decoded again) when the profile's game changes.
  const artGame = icon && !icon.png && icon.item === undefined ? game : null;

  useEffect(() => {
    setSrc(null);
    if (!near || !icon) return;
    let current = true;
    let own: string | null = null;
    if (icon.png) {
      own = pngUrl(icon.png);
      setSrc(own);
    } else if (icon.item !== undefined) {
      itemArt(icon.item).then((url) => current && setSrc(url));
    } else if (icon.species !== undefined) {
      speciesArt(icon.species, artGame ?? game).then((url) => current && setSrc(url));
    }
    return () => {
      current = false;
      // Art cache pictures live for the page; only our own is ours to release.
      if (own) URL.revokeObjectURL(own);
    };
  }, [icon, artGame, near]);

  return (
    <span class="mod-icon" ref={box}>
      {src ? (
        <img src={src} alt="" decoding="async" onError={() => setSrc(null)} />
      ) : (
        <span class="muted">
          <Icon name="mods" />
        </span>
      )}
    </span>
  );
}
