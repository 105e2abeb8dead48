// Right-click menu drawn at the pointer; its owner keeps whether it is shown and what it is about.
import { useEffect, useRef, type ReactNode } from 'react';
import { LAYER, useEscapeLayer } from './useEscapeLayer';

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
  /**
   * Opened from the keyboard: the first enabled item takes the focus, and the focus goes back to
   * where it was when the menu closes without sending it elsewhere.
   */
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
  useEscapeLayer(true, LAYER.menu, onClose);

  useEffect(() => {
    if (!focusFirst) return;
    const before = document.activeElement;
    boxRef.current?.querySelector<HTMLButtonElement>('button:enabled')?.focus();
    return () => {
      // A choice that moved the focus (a rename input) keeps it; a focus lost with the menu returns.
      const now = document.activeElement;
      const lost = now === null || now === document.body;
      if (lost && before instanceof HTMLElement && before.isConnected) before.focus();
    };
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

  return (
    <div
      ref={boxRef}
      role="menu"
      className="fixed z-[200] min-w-[160px] rounded-lg border border-zinc-200 bg-white py-1 shadow-xl dark:border-zinc-700 dark:bg-zinc-800"
      style={{ left: x, top: y }}
      onContextMenu={(event) => event.preventDefault()}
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
  );
}
