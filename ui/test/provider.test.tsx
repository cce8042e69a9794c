import { renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useI18n } from '../src/i18n/I18nProvider';

describe('useI18n', () => {
  it('refuses to work outside its provider', () => {
    expect(() => renderHook(() => useI18n())).toThrow('useI18n must be used inside <I18nProvider>');
  });
});
