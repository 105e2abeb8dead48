// The shared frame of the add-feed and settings dialogs: backdrop at level 50, panel, titled header
// with its close button.
import type { ReactNode, Ref } from 'react';
import { X } from 'lucide-react';
import { Overlay } from './overlayStack';

interface DialogFrameProps {
  title: string;
  onClose: () => void;
  /** Width and layout of the panel. */
  panelClass: string;
  children: ReactNode;
  /** The overlay's box on the overlay stack. */
  ref: Ref<HTMLDivElement>;
}

/**
 * The backdrop over the whole window with the dialog's panel on it, shared by every modal: the
 * backdrop is the overlay's box (`ref`), `levelClass` its z-index, `panelClass` the panel's width.
 */
export function ModalBox({
  title,
  levelClass,
  panelClass,
  children,
  ref,
}: {
  title: string;
  levelClass: string;
  panelClass: string;
  children: ReactNode;
  ref: Ref<HTMLDivElement>;
}) {
  return (
    <Overlay>
      <div ref={ref} className={`fixed inset-0 ${levelClass} flex items-center justify-center bg-black/50 p-4 outline-none`}>
        <div
          role="dialog"
          aria-modal="true"
          aria-label={title}
          className={`w-full rounded-lg border border-zinc-200 bg-white shadow-xl dark:border-zinc-700 dark:bg-zinc-900 ${panelClass}`}
        >
          {children}
        </div>
      </div>
    </Overlay>
  );
}

export default function DialogFrame({ title, onClose, panelClass, children, ref }: DialogFrameProps) {
  return (
    <ModalBox ref={ref} title={title} levelClass="z-50" panelClass={panelClass}>
      <div className="flex items-center justify-between border-b border-zinc-200 px-4 py-3 dark:border-zinc-700">
        <h2 className="text-sm font-semibold">{title}</h2>
        <button
          type="button"
          aria-label="Close"
          className="rounded p-1 hover:bg-zinc-100 dark:hover:bg-zinc-800"
          onClick={onClose}
        >
          <X size={16} />
        </button>
      </div>
      {children}
    </ModalBox>
  );
}
