// Right-click menu drawn at the pointer; its owner keeps whether it is shown and what it is about.
import { useEffect, useRef, type ReactNode } from 'react';
import { LAYER, Overlay, useOverlayLayer } from './overlayStack';

export interface ContextMenuItem {
  label: string;
  icon: ReactNode;
  action: () => unknown;
  disabled?: boolean;
  variant?: 'danger';
}

interface ContextMenuProps {
  x: number;
  y: number;
  items: ContextMenuItem[];
  onClose: () => void;
  /** Opened from the keyboard: the first enabled item takes the focus. */
  focusFirst?: boolean;
}

export default function ContextMenu({ x, y, items, onClose, focusFirst = false }: ContextMenuProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  // The listeners below are added once; they must still call the owner's latest onClose.
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    const onMouseDown = (event: MouseEvent) => {
      const box = boxRef.current;
      if (box && event.target instanceof Node && box.contains(event.target)) return;
      onCloseRef.current();
    };
    document.addEventListener('mousedown', onMouseDown);
    return () => document.removeEventListener('mousedown', onMouseDown);
  }, []);
  // The focus comes back to where it was when the menu closes (the overlay stack).
  const layer = useOverlayLayer<HTMLDivElement>(true, LAYER.menu, onClose);

  useEffect(() => {
    if (focusFirst) boxRef.current?.querySelector<HTMLButtonElement>('button:enabled')?.focus();
  }, [focusFirst]);

  const choose = (item: ContextMenuItem) => {
    try {
      const result = item.action();
      // An action that fails later must not end as an unobserved rejection of the page.
      if (result instanceof Promise) result.catch((error) => console.error(error));
    } catch (error) {
      console.error(error);
    } finally {
      onClose();
    }
  };

  // A clear layer over the whole window under the box: a press on what lies behind the menu only
  // closes it (the document's listener above), and a right-click there shows no other menu.
  return (
    <Overlay>
      <div
        ref={layer}
        className="fixed inset-0 z-[200] outline-none"
        onContextMenu={(event) => event.preventDefault()}
      >
        <div
          ref={boxRef}
          role="menu"
          className="fixed min-w-[160px] rounded-lg border border-zinc-200 bg-white py-1 shadow-xl dark:border-zinc-700 dark:bg-zinc-800"
          style={{ left: x, top: y }}
        >
          {items.map((item) => (
            <button
              key={item.label}
              type="button"
              role="menuitem"
              disabled={item.disabled}
              onClick={() => choose(item)}
              className={`flex w-full items-center gap-2 px-3 py-1.5 text-left text-sm ${
                item.disabled
                  ? 'cursor-not-allowed text-zinc-400 dark:text-zinc-600'
                  : item.variant === 'danger'
                    ? 'text-red-600 hover:bg-red-50 dark:text-red-400 dark:hover:bg-red-900/20'
                    : 'text-zinc-700 hover:bg-zinc-100 dark:text-zinc-300 dark:hover:bg-zinc-700'
              }`}
            >
              {item.icon}
              <span>{item.label}</span>
            </button>
          ))}
        </div>
      </div>
    </Overlay>
  );
}
