// The Czech QR payment code of a QR payment, and the dialog that shows it with its copy buttons.
import { Box, Button, Center, Group, Loader, Modal, Stack, Text } from "@mantine/core";
import { IconCheck, IconCopy, IconPhoto } from "@tabler/icons-react";
import { useQuery } from "@tanstack/react-query";
import { QRCodeSVG } from "qrcode.react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import type { Money } from "../../commands/currency";
import { errorMessage, logError } from "../../commands/logger";
import { bankSettingsQuery } from "../../commands/settings";
import { useFormatter } from "../../shell/LocaleProvider";
import { buildSpaydString, DEFAULT_QR_MESSAGE } from "./salesRules";

const QR_SIZE = 150;
const IMAGE_SIZE = 190;
const IMAGE_OFFSET = 20;
const COPIED_MS = 2000;

const svgId = (vs: string) => `spayd-qr-svg-${vs}`;

export function SpaydQrCode({ amount, vs, message = DEFAULT_QR_MESSAGE }: { amount: Money; vs: string; message?: string }) {
  const fmt = useFormatter();
  const bank = useQuery(bankSettingsQuery);
  if (bank.isLoading) return <Loader size="sm" />;
  const iban = bank.data?.merchantIban ?? null;
  if (!iban)
    return (
      <Text size="sm" c="red" data-testid="spayd-no-iban">
        Nelze vygenerovat QR kód: Chybí IBAN v nastavení.
      </Text>
    );
  return (
    <Stack align="center" gap="xs" data-testid="spayd-qr">
      <Box p="sm" bg="white" style={{ border: "1px solid var(--mantine-color-gray-4)", borderRadius: 4 }}>
        <QRCodeSVG id={svgId(vs)} value={buildSpaydString(iban, amount, vs, message)} size={QR_SIZE} level="M" marginSize={0} />
      </Box>
      <Text size="sm">Účet: {iban}</Text>
      <Text size="sm">Částka: {fmt.money(amount)}</Text>
      <Text size="sm" ff="monospace">
        VS: {vs}
      </Text>
    </Stack>
  );
}

/** The drawn code on a white square, as PNG data. */
async function qrImage(vs: string): Promise<Blob> {
  const svg = document.getElementById(svgId(vs));
  if (!svg) throw new Error("Načtení SVG selhalo");
  // The page's policy admits images from data: addresses, not blob: ones.
  const url = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(new XMLSerializer().serializeToString(svg))}`;
  const img = await new Promise<HTMLImageElement>((resolve, reject) => {
    const i = new Image();
    i.onload = () => resolve(i);
    i.onerror = () => reject(new Error("Načtení SVG selhalo"));
    i.src = url;
  });
  const canvas = document.createElement("canvas");
  canvas.width = IMAGE_SIZE;
  canvas.height = IMAGE_SIZE;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("Nelze získat kontext plátna");
  ctx.fillStyle = "#ffffff";
  ctx.fillRect(0, 0, IMAGE_SIZE, IMAGE_SIZE);
  ctx.drawImage(img, IMAGE_OFFSET, IMAGE_OFFSET, QR_SIZE, QR_SIZE);
  return await new Promise<Blob>((resolve, reject) =>
    canvas.toBlob((b) => (b ? resolve(b) : reject(new Error("Převod na PNG selhal"))), "image/png"),
  );
}

function CopyButton({ label, icon, copy, testId }: { label: string; icon: ReactNode; copy: () => Promise<void>; testId: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return (
    <Button
      size="xs"
      variant="light"
      color={copied ? "teal" : "blue"}
      leftSection={copied ? <IconCheck size={14} /> : icon}
      onClick={() => {
        copy()
          .then(() => {
            setCopied(true);
            clearTimeout(timer.current);
            timer.current = setTimeout(() => setCopied(false), COPIED_MS);
          })
          .catch(() => undefined);
      }}
      data-testid={testId}
    >
      {copied ? "Zkopírováno" : label}
    </Button>
  );
}

export function QrPaymentModal({ payment, onClose }: { payment: { amount: Money; vs: string } | null; onClose: () => void }) {
  const bank = useQuery(bankSettingsQuery);
  const iban = bank.data?.merchantIban ?? null;
  return (
    <Modal opened={payment !== null} onClose={onClose} title="Údaje k platbě" centered size="lg">
      {payment !== null && (
        <Stack data-testid="qr-modal">
          <Center>
            <SpaydQrCode amount={payment.amount} vs={payment.vs} />
          </Center>
          {iban && (
            <Group justify="center" gap="xs" wrap="nowrap">
              <CopyButton
                label="Zkopírovat VS"
                icon={<IconCopy size={14} />}
                copy={() => navigator.clipboard.writeText(payment.vs)}
                testId="qr-copy-vs"
              />
              <CopyButton
                label="Zkopírovat SPAYD text"
                icon={<IconCopy size={14} />}
                copy={() => navigator.clipboard.writeText(buildSpaydString(iban, payment.amount, payment.vs))}
                testId="qr-copy-text"
              />
              <CopyButton
                label="Zkopírovat QR obrázek"
                icon={<IconPhoto size={14} />}
                copy={async () => {
                  // The item takes the image's promise, so the copy stays within the click; a
                  // failed drawing is logged in its own words, not as the clipboard's refusal.
                  let drawingFailed = false;
                  const image = qrImage(payment.vs).catch((err: unknown) => {
                    drawingFailed = true;
                    logError(`Chyba kopírování QR: ${errorMessage(err)}`);
                    throw err;
                  });
                  try {
                    await navigator.clipboard.write([new ClipboardItem({ "image/png": image })]);
                  } catch (err) {
                    if (!drawingFailed) logError(`Chyba kopírování QR: ${errorMessage(err)}`);
                    throw err;
                  }
                }}
                testId="qr-copy-image"
              />
            </Group>
          )}
        </Stack>
      )}
    </Modal>
  );
}
