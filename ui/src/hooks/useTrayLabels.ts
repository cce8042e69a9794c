import { useEffect } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { core } from '../ipc/commands';

/** The tray menu speaks the page's language. */
export function useTrayLabels(): void {
  const { t } = useI18n();
  useEffect(() => {
    core.setTrayLabels(t.tray.open, t.tray.quit).catch(() => {});
  }, [t.tray.open, t.tray.quit]);
}
