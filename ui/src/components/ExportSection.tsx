// The export block of the Import / Export tab: its button and the message of the last export.
import { Download } from 'lucide-react';

export const borderedButton =
  'flex items-center gap-1.5 rounded border border-zinc-300 px-3 py-1.5 text-xs hover:bg-zinc-100 disabled:opacity-50 disabled:hover:bg-transparent dark:border-zinc-600 dark:hover:bg-zinc-800';

export function messageClass(isError: boolean): string {
  return `text-xs ${isError ? 'text-red-500' : 'text-green-600'}`;
}

interface ExportSectionProps {
  exporting: boolean;
  onExport: () => void;
  message: string;
  isError: boolean;
}

export default function ExportSection({ exporting, onExport, message, isError }: ExportSectionProps) {
  return (
    <section className="flex flex-col gap-2">
      <div>
        <h3 className="text-sm font-medium">Export</h3>
        <p className="text-xs text-zinc-500 dark:text-zinc-400">
          Export your subscriptions as an OPML file.
        </p>
      </div>
      <div className="flex items-center gap-3">
        <button type="button" className={borderedButton} disabled={exporting} onClick={onExport}>
          <Download size={14} />
          {exporting ? 'Exporting...' : 'Export OPML'}
        </button>
        {message !== '' && <span className={messageClass(isError)}>{message}</span>}
      </div>
    </section>
  );
}
