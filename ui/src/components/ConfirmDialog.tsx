// Modal question with labelled actions; the owner switches it with `open` and acts on the value.
import type { ReactNode, Ref } from 'react';
import { actionButtonClass } from './looks';
import { ModalBox } from './DialogFrame';
import { LAYER, useOverlayLayer } from './overlayStack';

export interface ConfirmAction {
  label: string;
  value: string;
  variant?: 'primary' | 'danger';
}

interface ConfirmDialogProps {
  open: boolean;
  title: string;
  message: string;
  actions: ConfirmAction[];
  onAction: (value: string) => void;
  onClose: () => void;
}

/** The shared frame of the confirmations: backdrop at level 100, heading, body and footer bands. */
export function ConfirmFrame({
  title,
  message,
  children,
  ref,
}: {
  title: string;
  message: string;
  children: ReactNode;
  /** The overlay's box on the overlay stack. */
  ref: Ref<HTMLDivElement>;
}) {
  return (
    <ModalBox ref={ref} title={title} levelClass="z-[100]" panelClass="max-w-sm">
      <div className="border-b border-zinc-200 px-4 py-3 dark:border-zinc-700">
        <h2 className="text-sm font-semibold">{title}</h2>
      </div>
      <div className="px-4 py-3">
        <p className="text-sm whitespace-pre-wrap text-zinc-600 dark:text-zinc-300">{message}</p>
      </div>
      <div className="flex justify-end gap-2 border-t border-zinc-200 px-4 py-3 dark:border-zinc-700">
        {children}
      </div>
    </ModalBox>
  );
}

export default function ConfirmDialog({
  open,
  title,
  message,
  actions,
  onAction,
  onClose,
}: ConfirmDialogProps) {
  const layer = useOverlayLayer<HTMLDivElement>(open, LAYER.confirm, onClose);

  if (!open) return null;
  return (
    <ConfirmFrame ref={layer} title={title} message={message}>
      {actions.map((action) => (
        <button
          key={action.value}
          type="button"
          className={actionButtonClass(action.variant)}
          onClick={() => {
            onAction(action.value);
            onClose();
          }}
        >
          {action.label}
        </button>
      ))}
    </ConfirmFrame>
  );
}
